#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace web {

namespace {

// Deeper documents are refused: request bodies are flat.
constexpr int max_depth = 32;

} // namespace

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    Json document() {
        Json value = read(0);
        skip_space();
        if (at_ < text_.size()) fail("unexpected text after the JSON value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw JsonError("malformed JSON at byte " + std::to_string(at_) + ": " + what);
    }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void expect_word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) fail("unknown word");
        at_ += word.size();
    }

    Json read(int depth) {
        if (depth > max_depth) fail("nested deeper than " + std::to_string(max_depth));
        skip_space();
        if (at_ >= text_.size()) fail("a value is missing");
        Json value;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind_ = Json::Kind::object;
            if (take('}')) return value;
            do {
                skip_space();
                if (at_ >= text_.size() || text_[at_] != '"') fail("a member name is missing");
                std::string name = string();
                if (!take(':')) fail("':' is missing after a member name");
                if (value.object_.count(name)) fail("the member \"" + name + "\" appears twice");
                value.object_.emplace(std::move(name), read(depth + 1));
            } while (take(','));
            if (!take('}')) fail("',' or '}' is missing in an object");
        } else if (c == '[') {
            ++at_;
            value.kind_ = Json::Kind::array;
            if (take(']')) return value;
            do value.array_.push_back(read(depth + 1));
            while (take(','));
            if (!take(']')) fail("',' or ']' is missing in an array");
        } else if (c == '"') {
            value.kind_ = Json::Kind::string;
            value.string_ = string();
        } else if (c == 't') {
            expect_word("true");
            value.kind_ = Json::Kind::boolean;
            value.boolean_ = true;
        } else if (c == 'f') {
            expect_word("false");
            value.kind_ = Json::Kind::boolean;
        } else if (c == 'n') {
            expect_word("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind_ = Json::Kind::number;
            value.number_ = number();
        } else {
            fail("unexpected character");
        }
        return value;
    }

    double number() {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t first = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            if (at_ == first) fail("a digit is missing in a number");
        };
        if (text_[at_] == '-') ++at_;
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else
            digits();
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            digits();
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            digits();
        }
        const std::string literal(text_.substr(start, at_ - start));
        return std::strtod(literal.c_str(), nullptr);
    }

    unsigned hex4() {
        if (text_.size() - at_ < 4) fail("a \\u escape needs four hex digits");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                value |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail("a \\u escape needs four hex digits");
        }
        return value;
    }

    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string string() {
        ++at_; // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) fail("a string is not closed");
            const char c = text_[at_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) fail("a string is not closed");
            const char e = text_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xD800 && code < 0xDC00) {
                    if (text_.substr(at_, 2) != "\\u") fail("a lone surrogate in a \\u escape");
                    at_ += 2;
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low >= 0xE000) fail("a lone surrogate in a \\u escape");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    fail("a lone surrogate in a \\u escape");
                }
                append_utf8(out, code);
                break;
            }
            default: fail("an unknown escape in a string");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

Json Json::parse(std::string_view text) { return JsonReader(text).document(); }

const std::vector<Json>& Json::items() const {
    if (kind_ != Kind::array) throw JsonError("an array was expected");
    return array_;
}

const std::string& Json::string_value() const {
    if (kind_ != Kind::string) throw JsonError("a string was expected");
    return string_;
}

double Json::number_value() const {
    if (kind_ != Kind::number) throw JsonError("a number was expected");
    return number_;
}

bool Json::boolean_value() const {
    if (kind_ != Kind::boolean) throw JsonError("true or false was expected");
    return boolean_;
}

const Json* Json::find(const std::string& name) const {
    if (kind_ != Kind::object) return nullptr;
    const auto it = object_.find(name);
    return it == object_.end() ? nullptr : &it->second;
}

std::optional<bool> Json::boolean(const std::string& name) const {
    const Json* member = find(name);
    if (!member) return std::nullopt;
    if (member->kind_ != Kind::boolean) throw JsonError("\"" + name + "\" must be true or false");
    return member->boolean_;
}

std::optional<std::int64_t> Json::integer(const std::string& name, std::int64_t least,
                                          std::int64_t most) const {
    const Json* member = find(name);
    if (!member) return std::nullopt;
    const double v = member->number_;
    if (member->kind_ != Kind::number || std::floor(v) != v || v < static_cast<double>(least) ||
        v > static_cast<double>(most))
        throw JsonError("\"" + name + "\" must be a whole number from " + std::to_string(least) +
                        " to " + std::to_string(most));
    return static_cast<std::int64_t>(v);
}

std::optional<std::string> Json::text(const std::string& name) const {
    const Json* member = find(name);
    if (!member) return std::nullopt;
    if (member->kind_ != Kind::string) throw JsonError("\"" + name + "\" must be a string");
    return member->string_;
}

std::optional<std::vector<bool>> Json::booleans(const std::string& name, std::size_t count) const {
    const Json* member = find(name);
    if (!member) return std::nullopt;
    const auto wrong = [&] {
        return JsonError("\"" + name + "\" must be an array of " + std::to_string(count) +
                         " booleans");
    };
    if (member->kind_ != Kind::array || member->array_.size() != count) throw wrong();
    std::vector<bool> result;
    for (const Json& item : member->array_) {
        if (item.kind_ != Kind::boolean) throw wrong();
        result.push_back(item.boolean_);
    }
    return result;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // Copies a well-formed UTF-8 sequence, replaces anything else.
        std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (c >= 0xF5) length = 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0);
        }
        if (valid && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90);
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
    return out;
}

} // namespace web
