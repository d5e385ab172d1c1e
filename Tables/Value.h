// What a table says of a position, for the player to move, and its 16-bit
// form: 0 a draw, d + 1 an end after d plies (d even: the player to move
// loses, d odd: wins), 65535 an index that names no position. The files keep
// one byte a value where every distance of the table fits one (see
// TableFile.h).
#pragma once

#include <cstdint>

namespace morris::tables {

using Entry = std::uint16_t;

inline constexpr Entry draw_entry = 0;
inline constexpr Entry unused_entry = 0xFFFF;
inline constexpr int max_distance = 0xFFFD;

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

constexpr Entry encode(Value v) {
    return v.kind == Value::Draw ? draw_entry : static_cast<Entry>(v.distance + 1);
}
constexpr Entry end_entry(int distance) { return static_cast<Entry>(distance + 1); }
constexpr Value decode(Entry e) {
    if (e == draw_entry || e == unused_entry) return Value::draw();
    const int d = e - 1;
    return d % 2 ? Value::win(d) : Value::loss(d);
}

static_assert(decode(encode(Value::loss(0))) == Value::loss(0));
static_assert(decode(encode(Value::win(253))) == Value::win(253));
static_assert(decode(encode(Value::loss(max_distance - 1))) == Value::loss(max_distance - 1));
static_assert(encode(Value::win(max_distance)) != unused_entry);
static_assert(Value::loss(4).before() == Value::win(5));

} // namespace morris::tables
