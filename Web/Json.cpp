/*
 * Turns request text into a tree of Json values, reads typed members back out of it, and quotes
 * strings for answers. Json::parse hands a JsonReader to nlohmann's SAX parser; open containers
 * wait on the reader's stack, and each finished value goes through add into its parent or, with
 * none open, becomes the document. Refusals are thrown as JsonError through the parser, so the
 * caller never gets a partial tree.
 */
#include "Json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

namespace web {

namespace {

// Deeper documents are refused: request bodies are flat.
constexpr std::size_t max_depth = 32;

} // namespace

// Builds a Json from nlohmann's parser (as its SAX handler), refusing what
// the API has no use for: deep nesting, a member named twice, numbers out of
// range. Request bodies thus never become nlohmann's own tree.
class JsonReader {
public:
    Json document() { return std::move(document_); }

    bool null() { return add(Json{}); }
    bool boolean(bool value) {
        Json json;
        json.kind_ = Json::Kind::boolean;
        json.boolean_ = value;
        return add(std::move(json));
    }
    // Integers share the double storage of fractions, so a whole number beyond 2^53 may be rounded
    // here: 9007199254740993 becomes 9007199254740992.
    bool number_integer(std::int64_t value) { return number(static_cast<double>(value)); }
    bool number_unsigned(std::uint64_t value) { return number(static_cast<double>(value)); }
    bool number_float(double value, const std::string&) {
        if (!std::isfinite(value)) fail("a number out of range");
        return number(value);
    }
    bool string(std::string& value) {
        Json json;
        json.kind_ = Json::Kind::string;
        json.string_ = std::move(value);
        return add(std::move(json));
    }
    bool binary(nlohmann::json::binary_t&) { return false; } // not in JSON text
    bool start_object(std::size_t) { return open(Json::Kind::object); }
    bool key(std::string& name) {
        Level& top = stack_.back();
        // A member's value is stored before the next key arrives, so in {"a":1,"a":2} the first
        // "a" is already in object_ when the second is checked.
        if (top.value.object_.count(name)) fail("the member \"" + name + "\" appears twice");
        top.key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::Kind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: WHAT"
        std::string what = error.what();
        const std::size_t colon = what.find(": ");
        if (colon != std::string::npos) what = what.substr(colon + 2);
        // The position counts bytes read, so 1 becomes byte 0; 0 stays 0, since subtracting would
        // wrap the unsigned value.
        throw JsonError("malformed JSON at byte " + std::to_string(position ? position - 1 : 0) +
                        ": " + what);
    }

private:
    // A container still being read; its key waits here while a nested value is built in the levels
    // above it.
    struct Level {
        Json value;
        std::string key; // of the member being read, in an object
    };

    [[noreturn]] static void fail(const std::string& what) {
        throw JsonError("malformed JSON: " + what);
    }

    bool number(double value) {
        Json json;
        json.kind_ = Json::Kind::number;
        json.number_ = value;
        return add(std::move(json));
    }

    bool open(Json::Kind kind) {
        if (stack_.size() > max_depth) fail("nested deeper than " + std::to_string(max_depth));
        stack_.emplace_back();
        stack_.back().value.kind_ = kind;
        return true;
    }

    bool close() {
        // The value leaves the stack before add runs, so that add finds the parent on top, or an
        // empty stack for the outermost container.
        Json value = std::move(stack_.back().value);
        stack_.pop_back();
        return add(std::move(value));
    }

    // An object takes the value under the key its level holds. Since emplace would silently keep
    // an earlier entry of that name, key() has to refuse duplicates first.
    bool add(Json value) {
        if (stack_.empty()) {
            document_ = std::move(value);
            return true;
        }
        Level& top = stack_.back();
        if (top.value.kind_ == Json::Kind::array)
            top.value.array_.push_back(std::move(value));
        else
            top.value.object_.emplace(std::move(top.key), std::move(value));
        return true;
    }

    std::vector<Level> stack_;
    Json document_;
};

Json Json::parse(std::string_view text) {
    JsonReader reader;
    // Errors in the text throw from parse_error; text left over after the document is one of them,
    // as sax_parse is strict by default.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader))
        throw JsonError("malformed JSON");
    return reader.document();
}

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

// A value that is no object also gives null, so the typed reads below take its members as absent;
// a caller that needs an object must check is_object itself.
const Json* Json::find(const std::string& name) const {
    if (kind_ != Kind::object) return nullptr;
    const auto it = object_.find(name);
    return it == object_.end() ? nullptr : &it->second;
}

// A member given as null is present, so it throws instead of counting as absent.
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
    // Judged by value, not spelling: 3.0 gives 3, while 2.5 fails because its floor is 2.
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
    // Length and element kinds share one message: for a count of 2, [true] fails here and [true,
    // 1] in the loop.
    if (member->kind_ != Kind::array || member->array_.size() != count) throw wrong();
    std::vector<bool> result;
    for (const Json& item : member->array_) {
        if (item.kind_ != Kind::boolean) throw wrong();
        result.push_back(item.boolean_);
    }
    return result;
}

std::string json_string(std::string_view text) {
    // Compact, with non-ASCII characters kept as UTF-8; the replace handler is needed because the
    // default one throws on invalid UTF-8.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace web
