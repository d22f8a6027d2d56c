import sys
import quindel

try:
    sys.stdout.buffer.write(quindel.decrypt_file(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
except quindel.WrongPasswordOrDamaged:
    sys.exit("wrong password, or the file is damaged")
