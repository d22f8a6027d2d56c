#include <quindel.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    const char* password = argc > 2 ? argv[2] : NULL;  /* NULL: the file carries its own */
    qn_buffer plain = {NULL, 0};
    int rc = qn_decrypt_file(argv[1], password, password ? strlen(password) : 0, &plain, NULL, NULL);
    if (rc != QN_OK) { fprintf(stderr, "%s: %s\n", argv[1], qn_strerror(rc)); return 1; }
    fwrite(plain.data, 1, plain.size, stdout);
    qn_buffer_free(&plain);  /* wipes the plain bytes */
    return 0;
}
