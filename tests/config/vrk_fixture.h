// Config.vrk files assembled element by element, independently of our writer: a list of the file's
// elements in order, each a text, a 32-bit value or a block, any of which a test may change (or give
// a length that the format forbids) before taking the bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class VrkFixture {
public:
    struct Element {
        std::string name;
        char kind;  // 't' text, 'i' 32-bit value, 'b' block
        std::int32_t value = 0;
        std::string data;
        bool lengthSet = false;  // `value` overrides the stored length of a text or block
    };

    // All texts empty, all values 0, an empty skin, no banner: the smallest valid file.
    static VrkFixture Smallest() {
        VrkFixture f;
        for (const char* n : {"StartCaption", "QuitCaption", "AboutCaption"}) f.Add(n, 't');
        for (int i = 0; i < 12; ++i) f.Add("StatusTexts" + std::to_string(i), 't');
        f.Add("AboutLanguage", 'i');
        f.Add("AboutText", 't');
        f.Add("BannerKind", 'i');
        f.Add("BannerWidth", 'i');
        f.Add("MusicEnabled", 'i');
        f.Add("MusicFile", 't');
        f.Add("ClickSoundEnabled", 'i');
        f.Add("LogEnabled", 'i');
        for (const char* n : {"BackgroundRect", "StartRect", "QuitRect", "AboutRect", "StartHoverRect",
                              "QuitHoverRect", "AboutHoverRect"}) {
            f.AddRect(n);
        }
        f.Add("WindowSize.w", 'i');
        f.Add("WindowSize.h", 'i');
        for (const char* n : {"StartBounds", "QuitBounds", "AboutBounds", "ProgressBounds", "NewsBounds"}) f.AddRect(n);
        for (const char* n : {"ShowStart", "ShowQuit", "ShowProgress", "ShowNews", "ProgressFrameColor",
                              "ProgressBackColor", "ProgressForeColor", "NewsBorderColor"}) {
            f.Add(n, 'i');
        }
        f.Add("ButtonFontName", 't');
        for (const char* n : {"ButtonFontSize", "ButtonFontColor", "ButtonFontBold"}) f.Add(n, 'i');
        f.Add("StatusFontName", 't');
        for (const char* n : {"StatusFontSize", "StatusFontColor", "StatusFontBold"}) f.Add(n, 'i');
        for (const char* n : {"NewsUrl", "RegisterUrl", "PatchListUrl", "GameExe", "GameParams"}) f.Add(n, 't');
        f.Add("SkinBitmap", 'b');
        return f;
    }

    Element& operator[](const std::string& name) {
        for (auto& e : elements_) {
            if (e.name == name) return e;
        }
        throw std::out_of_range("no element " + name);
    }
    VrkFixture& Set(const std::string& name, std::int32_t v) {
        (*this)[name].value = v;
        return *this;
    }
    VrkFixture& Set(const std::string& name, const std::string& data) {
        (*this)[name].data = data;
        return *this;
    }
    // Stores `length` as the element's length word, whatever its data.
    VrkFixture& SetLength(const std::string& name, std::int32_t length) {
        auto& e = (*this)[name];
        e.value = length;
        e.lengthSet = true;
        return *this;
    }
    VrkFixture& AddBanner(const std::string& data) {
        Add("BannerData", 'b').data = data;
        return *this;
    }
    VrkFixture& Trailing(const std::string& bytes) {
        trailing_ = bytes;
        return *this;
    }
    VrkFixture& Magic(const std::string& magic) {
        magic_ = magic;
        return *this;
    }

    std::string Bytes() const {
        std::string out = magic_;
        for (const auto& e : elements_) {
            if (e.kind == 'i') {
                PutI32(out, e.value);
            } else {
                PutI32(out, e.lengthSet ? e.value : static_cast<std::int32_t>(e.data.size()));
                out += e.data;
            }
        }
        return out + trailing_;
    }

    static void PutI32(std::string& out, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
    }

private:
    Element& Add(const std::string& name, char kind) {
        elements_.push_back({name, kind, 0, {}, false});
        return elements_.back();
    }
    void AddRect(const std::string& name) {
        for (const char* part : {".x", ".y", ".w", ".h"}) Add(name + part, 'i');
    }

    std::string magic_ = "DOZIRODEVUZIZEZIVAVi1.3";
    std::vector<Element> elements_;
    std::string trailing_;
};
