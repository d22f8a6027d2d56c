#include "settings/SettingsCodec.h"

#include "crypto/LittleEndian.h"
#include "platform/FileText.h"
#include "platform/Text.h"

namespace qn {

namespace {

void PutLittleEndian(std::vector<uint8_t>* out, uint64_t value, int bytes)
{
    out->resize(out->size() + static_cast<std::size_t>(bytes));
    StoreLe(out->data() + out->size() - bytes, value, bytes);
}

// Reads little-endian integers from a byte range, refusing to run past it.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

    bool Take(int bytes, uint64_t* value)
    {
        if (Left() < static_cast<uint64_t>(bytes)) return false;
        *value = LoadLe(Here(), bytes);
        m_pos += static_cast<std::size_t>(bytes);
        return true;
    }
    uint64_t Left() const { return m_bytes.size() - m_pos; }
    const uint8_t* Here() const { return m_bytes.data() + m_pos; }
    void Skip(std::size_t n) { m_pos += n; }

private:
    const std::vector<uint8_t>& m_bytes;
    std::size_t m_pos = 0;
};

// The rest of a prefix once FF and the 16-bit value w have been read.
bool ReadWideForms(Cursor* in, uint64_t w, uint64_t* length)
{
    if (w < 0xFFFF) {
        *length = w;
        return true;
    }
    uint64_t d;
    if (!in->Take(4, &d)) return false;
    if (d < 0xFFFFFFFF) {
        *length = d;
        return true;
    }
    uint64_t q;
    if (!in->Take(8, &q) || q > 0x7FFFFFFF) return false;
    *length = q;
    return true;
}

bool ReadLengthPrefix(Cursor* in, uint64_t* length, bool* utf16)
{
    *utf16 = false;
    uint64_t b;
    if (!in->Take(1, &b)) return false;
    if (b < 0xFF) {
        *length = b;
        return true;
    }
    uint64_t w;
    if (!in->Take(2, &w)) return false;
    if (w == 0xFFFE) {
        // FF FE FF: a UTF-16 text; its own prefix follows.
        *utf16 = true;
        if (!in->Take(1, &b)) return false;
        if (b < 0xFF) {
            *length = b;
            return true;
        }
        if (!in->Take(2, &w)) return false;
    }
    return ReadWideForms(in, w, length);
}

// The length prefix of a text of length bytes or units.
void PutLengthPrefix(std::vector<uint8_t>* out, uint64_t length)
{
    if (length < 0xFF) {
        PutLittleEndian(out, length, 1);
    } else if (length < 0xFFFE) {
        PutLittleEndian(out, 0xFF, 1);
        PutLittleEndian(out, length, 2);
    } else if (length < 0xFFFFFFFF) {
        PutLittleEndian(out, 0xFFFFFF, 3);
        PutLittleEndian(out, length, 4);
    } else {
        PutLittleEndian(out, 0xFFFFFFFFFFFFFF, 7);
        PutLittleEndian(out, length, 8);
    }
}

}  // namespace

std::vector<uint8_t> EncodeSettings(const std::string& outputFolder, int32_t cipher, int32_t strongKey)
{
    std::vector<uint8_t> out;
    std::string bytes;
    if (ToStoredFolderText(outputFolder, &bytes)) {
        PutLengthPrefix(&out, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else {
        std::u16string units;
        Utf8ToUtf16(outputFolder, &units);
        PutLittleEndian(&out, 0xFFFEFF, 3);
        PutLengthPrefix(&out, units.size());
        for (char16_t unit : units) PutLittleEndian(&out, unit, 2);
    }
    PutLittleEndian(&out, static_cast<uint32_t>(cipher), 4);
    if (strongKey == 1) PutLittleEndian(&out, 1, 4);
    return out;
}

bool DecodeSettings(const std::vector<uint8_t>& bytes, std::string* outputFolder, int32_t* cipher,
                    int32_t* strongKey)
{
    Cursor in(bytes);
    uint64_t length;
    bool utf16;
    if (!ReadLengthPrefix(&in, &length, &utf16)) return false;
    // Checked against what is there before anything is allocated, so a
    // damaged prefix cannot ask for gigabytes.
    const uint64_t textBytes = utf16 ? 2 * length : length;
    if (in.Left() < textBytes) return false;
    std::string folder;
    if (utf16) {
        std::u16string units(static_cast<std::size_t>(length), u'\0');
        const uint8_t* p = in.Here();
        for (char16_t& unit : units) {
            unit = static_cast<char16_t>(p[0] | (p[1] << 8));
            p += 2;
        }
        in.Skip(static_cast<std::size_t>(textBytes));
        folder = Utf16ToUtf8(units);
    } else {
        folder = FromStoredFolderText(
            std::string(reinterpret_cast<const char*>(in.Here()), static_cast<std::size_t>(length)));
        in.Skip(static_cast<std::size_t>(length));
    }
    uint64_t raw;
    if (!in.Take(4, &raw)) return false;
    // Two's complement, without relying on an out-of-range conversion.
    const int64_t signedValue = raw < 0x80000000u ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw) - 0x100000000;
    // Absent in the files of users who never chose the strong key.
    uint64_t strong = 0;
    if (!in.Take(4, &strong)) strong = 0;
    *outputFolder = folder;
    *cipher = static_cast<int32_t>(signedValue);
    if (strongKey) *strongKey = strong == 1 ? 1 : 0;
    return true;
}

}  // namespace qn
