// The little JSON the web API needs: a reader for request bodies (nlohmann-json's
// parser, with a bounded depth and no member named twice) and a string writer
// for answers. A small tree of its own keeps the callers apart from the library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Json {
public:
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::null; }
    bool is_object() const { return kind_ == Kind::object; }

    // The value itself; each throws JsonError when it is of another kind.
    const std::vector<Json>& items() const;
    const std::string& string_value() const;
    double number_value() const;
    bool boolean_value() const;

    // The member `name` of an object, or null when absent.
    const Json* find(const std::string& name) const;

    // Typed reads of a member; each throws JsonError naming the field when it
    // has another type or range. Absent members give std::nullopt.
    std::optional<bool> boolean(const std::string& name) const;
    std::optional<std::int64_t> integer(const std::string& name, std::int64_t least,
                                        std::int64_t most) const;
    std::optional<std::string> text(const std::string& name) const;
    // An array of exactly `count` booleans.
    std::optional<std::vector<bool>> booleans(const std::string& name, std::size_t count) const;

    // Reads a whole document; throws JsonError saying what is wrong and where.
    static Json parse(std::string_view text);

private:
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    double number_ = 0;
    std::string string_;
    std::vector<Json> array_;
    std::map<std::string, Json, std::less<>> object_;

    friend class JsonReader;
};

// `text` as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the answer is always valid JSON.
std::string json_string(std::string_view text);

} // namespace web
