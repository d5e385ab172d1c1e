// What a table says of a position, for the player to move, and its one-byte
// form in the files: 0 a draw, d + 1 an end after d plies (d even: the player
// to move loses, d odd: wins), 255 an index that names no position.
#pragma once

#include <cstdint>

namespace morris::tables {

using Byte = std::uint8_t;

inline constexpr Byte draw_byte = 0;
inline constexpr Byte unused_byte = 255;
inline constexpr int max_distance = 253;

struct Value {
    enum Kind : std::uint8_t { Draw, Win, Loss };
    Kind kind = Draw;
    int distance = 0; // plies to the end, for a win or a loss

    static constexpr Value draw() { return {}; }
    static constexpr Value win(int d) { return {Win, d}; }
    static constexpr Value loss(int d) { return {Loss, d}; }
    constexpr bool operator==(const Value&) const = default;

    // The value of the position before a move that led to this one.
    constexpr Value before() const {
        return kind == Draw ? draw() : kind == Win ? loss(distance + 1) : win(distance + 1);
    }
    // Whether this is better for the player to move than `v`: a faster win,
    // a draw rather than a loss, a slower loss.
    constexpr bool better_than(const Value& v) const {
        if (kind != v.kind) return kind == Win || (kind == Draw && v.kind == Loss);
        return kind == Win ? distance < v.distance : kind == Loss && distance > v.distance;
    }
};

constexpr Byte encode(Value v) {
    return v.kind == Value::Draw ? draw_byte : static_cast<Byte>(v.distance + 1);
}
constexpr Byte end_byte(int distance) { return static_cast<Byte>(distance + 1); }
constexpr Value decode(Byte b) {
    if (b == draw_byte || b == unused_byte) return Value::draw();
    const int d = b - 1;
    return d % 2 ? Value::win(d) : Value::loss(d);
}

static_assert(decode(encode(Value::loss(0))) == Value::loss(0));
static_assert(decode(encode(Value::win(253))) == Value::win(253));
static_assert(Value::loss(4).before() == Value::win(5));

} // namespace morris::tables
