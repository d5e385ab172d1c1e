// Any bytes as a request body of the web board. Json::parse either refuses
// them with a JsonError or reads them; json_string writes any bytes as a JSON
// string that reads back, unchanged when the bytes were valid UTF-8, with
// U+FFFD for the bytes that were not (so a second round changes nothing).
#include "FuzzSupport.h"
#include "Json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const web::Json body = web::Json::parse(bytes);
        // The typed reads the API makes refuse with JsonError only.
        try {
            (void)body.text("move");
            (void)body.integer("seq", 0, 2147483647);
            (void)body.booleans("computer", 2);
            (void)body.boolean("paused");
        } catch (const web::JsonError&) {}
    } catch (const web::JsonError&) {
    } catch (...) {
        fuzz::fail("Json::parse threw something other than JsonError");
    }

    const std::string written = web::json_string(bytes);
    std::string read;
    try {
        read = web::Json::parse(written).string_value();
    } catch (...) {
        fuzz::fail("json_string wrote a text that does not read back: " + written);
    }
    fuzz::require(web::Json::parse(web::json_string(read)).string_value() == read,
                  "a second round changed the text");
    bool ascii = true;
    for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) fuzz::require(read == bytes, "ASCII did not read back unchanged");
    return 0;
}
