/*
 * Turns a PatcherConfigData into the bytes of Config.vrk: the magic first, then each field in the
 * order VisitConfigFields walks them, so the writer and ReadConfigFile share one field order.
 * WriteVisitor appends to one string. It stops the walk at the first field that could not be read
 * back unchanged and leaves the reason in error.
 */
#include "config/config_writer.h"

#include "config/config_fields.h"

namespace {

struct WriteVisitor {
    std::string& out;
    std::string& error;

    void Put(std::uint32_t v) {
        // Little-endian, as FieldReader::Int rebuilds it: 0x01020304 is appended as 04 03 02 01.
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    bool PutText(const std::string& what, const std::string& v) {
        if (v.size() > kMaxConfigText) {
            error = what + " is " + std::to_string(v.size()) + " bytes long; at most 255 fit";
            return false;
        }
        // The reader keeps a text only up to its first zero byte.
        if (v.find('\0') != std::string::npos) {
            error = what + " holds a zero byte, which would end the text there";
            return false;
        }
        Put(static_cast<std::uint32_t>(v.size()));
        out += v;
        return true;
    }
    bool Text(const char* n, const std::string& v) { return PutText(n, v); }
    bool StatusText(int i, const std::string& v) { return PutText("StatusTexts[" + std::to_string(i) + "]", v); }
    bool Int(const char*, std::int32_t v) {
        Put(static_cast<std::uint32_t>(v));
        return true;
    }
    bool Flag(const char*, bool v) {
        // Written as exactly 0 or 1; the reader looks only at the lowest byte.
        Put(v ? 1 : 0);
        return true;
    }
    bool Color(const char*, ConfigColor v) {
        Put(v);
        return true;
    }
    bool Rect(const char*, const ConfigRect& r) {
        for (std::int32_t v : {r.x, r.y, r.w, r.h}) Put(static_cast<std::uint32_t>(v));
        return true;
    }
    bool Size(const char*, const ConfigSize& s) {
        Put(static_cast<std::uint32_t>(s.w));
        Put(static_cast<std::uint32_t>(s.h));
        return true;
    }
    bool Block(const char* n, const ConfigBlock& b) {
        // The reader takes the size as a signed 32-bit value and refuses a negative one.
        if (b.size() > 0x7FFFFFFFu) {
            error = std::string(n) + " is larger than 2 GiB";
            return false;
        }
        Put(static_cast<std::uint32_t>(b.size()));
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
        return true;
    }
};

}  // namespace

bool SerializeConfig(const PatcherConfigData& config, std::string& bytes, std::string* error) {
    std::string out(ConfigMagic);
    std::string why;
    WriteVisitor visitor{out, why};
    if (!VisitConfigFields(config, visitor)) {
        if (error) *error = why;
        return false;
    }
    // bytes is left untouched on failure.
    bytes = std::move(out);
    return true;
}
