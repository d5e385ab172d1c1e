// The table files: what is written, and every damaged or foreign file
// refused with a message that names it.

#include "SmallTables.h"
#include "TableFile.h"
#include "TableSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace morris::tables;
using morris::Bitboard;
namespace fs = std::filesystem;

class TableFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "morris-files-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(name.data()));
        dir_ = name;
        fs::copy_file(tables_testing::small_tables() / "3v3.mtb", dir_ / "3v3.mtb");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<char> bytes() const {
        std::ifstream in(dir_ / "3v3.mtb", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void put(const std::vector<char>& data) const {
        std::ofstream out(dir_ / "3v3.mtb", std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // The message of opening the directory, or "" when it opens.
    std::string refusal() const {
        try {
            const TableSet set(dir_);
            return "";
        } catch (const TableError& e) {
            return e.what();
        }
    }

    fs::path dir_;
};

TEST_F(TableFiles, AnIntactCopyOpensAndProbesAsTheOriginal) {
    const TableSet set(dir_);
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(set.describe(), "1 table, every position of up to 6 pieces on the board");
    EXPECT_EQ(
        set.probe(morris::places('A', 'C') | morris::place('M'), morris::places('E', 'S', 'R')),
        Value::win(1));
    EXPECT_FALSE(set.probe(morris::places('A', 'C') | morris::place('M'),
                           morris::places('E', 'S') | morris::places('R', 'B')));
    EXPECT_EQ(tables_testing::small_set().describe(),
              "4 tables, every position of up to 7 pieces on the board");
}

struct Damage {
    const char* name;
    std::function<void(std::vector<char>&)> change;
    const char* message; // some words of the refusal
};

void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class DamagedFiles : public TableFiles, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedFiles, AreRefusedByName) {
    std::vector<char> data = bytes();
    GetParam().change(data);
    put(data);
    const std::string message = refusal();
    EXPECT_NE(message.find("3v3.mtb"), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFiles,
    testing::Values(
        Damage{"one_value_changed", [](auto& d) { d[1000] ^= 1; }, "checksum does not match"},
        Damage{"cut_off", [](auto& d) { d.resize(d.size() - 1); }, "cut off or damaged"},
        Damage{"longer", [](auto& d) { d.push_back(0); }, "cut off or damaged"},
        Damage{"only_a_part_of_the_header", [](auto& d) { d.resize(20); }, "too short"},
        Damage{"empty", [](auto& d) { d.clear(); }, "too short"},
        Damage{"another_kind_of_file", [](auto& d) { d[0] = 'X'; }, "not a Morris table"},
        Damage{"a_later_version", [](auto& d) { d[8] = 3; }, "format version 3"},
        Damage{"the_uncompressed_version", [](auto& d) { d[8] = 1; }, "no longer reads"},
        Damage{"a_damaged_index", [](auto& d) { d[104] ^= 1; }, "index of blocks"},
        Damage{"a_wider_value", [](auto& d) { d[22] = 4; }, "does not fit its table"},
        Damage{"other_rules", [](auto& d) { d[28] = 'X'; }, "other rules"},
        Damage{"another_index", [](auto& d) { d[12] = 2; }, "another index scheme"},
        Damage{"other_piece_counts", [](auto& d) { d[21] = 4; }, "not what its name says"},
        Damage{"checksum_changed", [](auto& d) { d[96] ^= 1; }, "checksum does not match"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A table cut off or rewritten in place while a set has it open: the next
// block read notices, says so once and gives the table up; the program goes
// on. A table replaced by renaming keeps serving what was opened.
TEST_F(TableFiles, AFileChangedWhileInUseIsGivenUpWithAMessage) {
    const Bitboard mine = morris::places('A', 'C') | morris::place('M'),
                   theirs = morris::places('E', 'S', 'R');
    // The last position of the table's index, in another block.
    const TableIndex index(3, 3);
    std::uint64_t last = index.size() - 1;
    while (!index.canonical(last)) --last;
    ASSERT_NE(last / block_entries, index.index(mine, theirs) / block_entries);
    Bitboard far_mine = 0, far_theirs = 0;
    index.position(last, far_mine, far_theirs);
    const std::vector<char> original = bytes();
    const std::vector<std::function<void()>> changes = {
        [&] { ASSERT_EQ(::truncate((dir_ / "3v3.mtb").c_str(), 0), 0); },
        [&] { ASSERT_EQ(::truncate((dir_ / "3v3.mtb").c_str(), 5000), 0); },
        [&] {
            std::vector<char> data = original;
            for (std::size_t i = 200; i < data.size(); ++i) data[i] = 'x';
            put(data);
        }};
    for (std::size_t c = 0; c < changes.size(); ++c) {
        put(original);
        OpenOptions small_cache;
        small_cache.cache_bytes = 0; // one block: every other block is read again
        const TableSet set(dir_, small_cache);
        ASSERT_EQ(set.probe(mine, theirs), Value::win(1));
        changes[c]();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(set.probe(far_mine, far_theirs)) << "change " << c;
        EXPECT_FALSE(set.probe(mine, theirs)) << "change " << c;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("3v3.mtb' "), std::string::npos) << said;
        EXPECT_NE(said.find("it is not used any more"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
        EXPECT_THROW(set.values(3, 3), TableError);
    }
    // Read whole on several threads, as the generator reads the smaller
    // tables: the thread that meets the change says so for all of them.
    put(original);
    const TableFile file(dir_ / "3v3.mtb", 3, 3, TableIndex(3, 3).size(),
                         std::make_shared<BlockCache>(0));
    ASSERT_EQ(file.read_all(4).size(), TableIndex(3, 3).size());
    ASSERT_EQ(::truncate((dir_ / "3v3.mtb").c_str(), 5000), 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(file.read_all(4), TableError);
    testing::internal::GetCapturedStderr();
    put(original);
    const TableSet set(dir_);
    const Value far = *set.probe(far_mine, far_theirs);
    write_table(dir_, 3, 3, std::vector<Entry>(TableIndex(3, 3).size(), draw_entry), true);
    EXPECT_EQ(set.probe(far_mine, far_theirs), far);
    EXPECT_EQ(set.probe(mine, theirs), Value::win(1));
}

// A block damaged in place with the file's time of modification put back,
// so that only the block's own checksum can tell; and a change that leaves
// every block whole (the index, read once when opened), which the check of
// the file's size and time notices within `identity_period` block reads.
TEST_F(TableFiles, ADamagedBlockOrAnUnseenChangeIsFoundWhileInUse) {
    const TableIndex index(3, 3);
    std::uint64_t last = index.size() - 1;
    while (!index.canonical(last)) --last;
    Bitboard far_mine = 0, far_theirs = 0, mine = 0, theirs = 0;
    index.position(last, far_mine, far_theirs);
    index.position(0, mine, theirs);
    ASSERT_TRUE(index.canonical(0));
    const std::vector<char> original = bytes();
    const fs::path file = dir_ / "3v3.mtb";
    struct Case {
        std::size_t at; // the byte changed
        const char* said;
    };
    // The middle of the last block, where the far position is.
    TableHeader header{};
    std::memcpy(&header, original.data(), sizeof header);
    std::uint64_t last_block = 0;
    std::memcpy(&last_block, original.data() + sizeof header + (header.blocks - 1) * 8, 8);
    const Case cases[] = {
        {(last_block + original.size()) / 2, "is damaged: a block does not unpack"},
        {sizeof(TableHeader) + 8, "changed while in use"}};
    for (const Case& c : cases) {
        put(original);
        OpenOptions one_block;
        one_block.cache_bytes = 0;
        const TableSet set(dir_, one_block);
        ASSERT_TRUE(set.probe(far_mine, far_theirs));
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        std::vector<char> data = original;
        data[c.at] ^= 0x10;
        put(data);
        if (c.at > sizeof(TableHeader) + 8) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
        testing::internal::CaptureStderr();
        bool given_up = false;
        for (std::uint32_t n = 0; n <= 2 * identity_period && !given_up; ++n)
            given_up = !set.probe(n % 2 ? mine : far_mine, n % 2 ? theirs : far_theirs);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(given_up) << c.said;
        EXPECT_FALSE(set.probe(mine, theirs)) << c.said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

// Values of one byte and of two, through the cache and read whole: every
// entry comes back, on both sides of each block boundary and in the short
// last block.
TEST_F(TableFiles, ValuesOfEitherWidthComeBackAcrossBlocks) {
    const TableIndex index(3, 3);
    ASSERT_NE(index.size() % block_entries, 0u) << "a short last block";
    for (const Entry top : {Entry{254}, Entry{65534}}) {
        std::vector<Entry> values(index.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = i % 13 == 5 ? unused_entry : static_cast<Entry>((i * 7919) % (top + 1u));
        values[block_entries - 1] = top;
        write_table(dir_, 3, 3, values, true, 2);
        for (const std::size_t cache : {std::size_t{0}, std::size_t{64} << 20}) {
            OpenOptions options;
            options.cache_bytes = cache;
            const TableSet set(dir_, options);
            EXPECT_EQ(set.values(3, 3), values) << top;
            std::size_t wrong = 0;
            for (std::uint64_t i = 0; i < values.size(); i += i % block_entries == 1 ? 2045 : 1)
                wrong += set.entry(3, 3, i) != values[i];
            for (std::uint64_t i = values.size(); i-- > 0;)
                wrong += set.entry(3, 3, i) != values[i];
            EXPECT_EQ(wrong, 0u) << "top " << top << ", cache " << cache;
        }
        TableHeader header{};
        std::memcpy(&header, bytes().data(), sizeof header);
        EXPECT_EQ(header.width, top == 254 ? 1 : 2);
    }
}

// Threads probing at once through a cache far smaller than the tables, so
// that slots are taken over all the time, read what the table holds.
TEST(TableCache, ThreadsProbingAtOnceReadWhatTheTableHolds) {
    OpenOptions in_memory, tiny_cache;
    in_memory.in_memory = true;
    tiny_cache.cache_bytes = std::size_t{16} * block_entries * sizeof(Entry); // two sets
    const TableSet whole(tables_testing::small_tables(), in_memory);
    const TableSet cached(tables_testing::small_tables(), tiny_cache);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937_64 random(static_cast<unsigned>(t));
            const TableIndex& index = whole.index(3, 4);
            for (int n = 0; n < 20000; ++n) {
                Bitboard mine = 0, theirs = 0;
                index.position(random() % index.size(), mine, theirs);
                wrong += cached.probe(mine, theirs) != whole.probe(mine, theirs);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

// Threads reading one set of slots that keeps being refilled, from a table
// whose every entry names its block: a value read from a slot while another
// block was put into it would show.
TEST_F(TableFiles, ThreadsRacingForOneSetOfSlotsReadTheirOwnBlock) {
    const std::uint64_t size = TableIndex(3, 3).size();
    std::vector<Entry> values(size);
    for (std::uint64_t i = 0; i < size; ++i)
        values[i] = static_cast<Entry>(300 + i / block_entries * 7 + i % 5);
    write_table(dir_, 3, 3, values, true);
    OpenOptions one_set;
    constexpr std::uint64_t ways = 8;
    one_set.cache_bytes = std::size_t{ways} * block_entries * sizeof(Entry);
    const TableSet set(dir_, one_set);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::mt19937_64 random(static_cast<unsigned>(t));
            for (int n = 0; n < 50000; ++n) {
                // Mostly the blocks held, now and then one that evicts.
                const std::uint64_t b = random() % (n % 8 == 0 ? size / block_entries : ways);
                const std::uint64_t i = b * block_entries + random() % block_entries;
                wrong += set.entry(3, 3, i) != values[i];
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(TableFiles, ADirectoryInPlaceOfATableIsRefused) {
    fs::create_directory(dir_ / "3v4.mtb");
    EXPECT_NE(refusal().find("3v4.mtb' is not a regular file"), std::string::npos) << refusal();
}

TEST_F(TableFiles, AMissingOrWrongDirectoryIsRefused) {
    EXPECT_NE(refusal(), "x");
    try {
        const TableSet set(dir_ / "missing");
        FAIL();
    } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("missing' cannot be read"), std::string::npos)
            << e.what();
    }
    try {
        const TableSet set(dir_ / "3v3.mtb");
        FAIL();
    } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("is not a directory"), std::string::npos) << e.what();
    }
}

TEST_F(TableFiles, WritingKeepsAnExistingTableUnlessAskedToReplaceIt) {
    const std::vector<char> before = bytes();
    const std::vector<Entry> values(TableIndex(3, 3).size(), draw_entry);
    try {
        write_table(dir_, 3, 3, values, false);
        FAIL();
    } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("exists already"), std::string::npos) << e.what();
    }
    EXPECT_EQ(bytes(), before);
    ASSERT_EQ(::chmod((dir_ / "3v3.mtb").c_str(), 0640), 0);
    write_table(dir_, 3, 3, values, true);
    EXPECT_NE(bytes(), before);
    EXPECT_EQ(TableSet(dir_).probe(morris::places('A', 'C') | morris::place('M'),
                                   morris::places('E', 'S', 'R')),
              Value::draw());
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "3v3.mtb").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced table's permissions";
    // A new table may be read by all.
    write_table(dir_, 4, 4, std::vector<Entry>(TableIndex(4, 4).size(), draw_entry), false);
    ASSERT_EQ(::stat((dir_ / "4v4.mtb").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 2);
}

} // namespace
