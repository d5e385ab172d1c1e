// Checkpoints of the forward count of reachable positions: after each
// layer, the bits of the next one (every sector of the layer, one bit an
// index) and the counts of the layers before, in one file a layer, so that a
// later run goes on from the lowest one instead of the empty board.
#pragma once

#include "Placing.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morris::tables {

// A checkpoint that cannot be written (the tool's exit code for writing).
class CheckpointWriteError : public TableError {
public:
    using TableError::TableError;
};

using ReachBits = std::vector<std::atomic<std::uint64_t>>;

// "reach-9-18-3.bits": start, pieces, layer.
std::string checkpoint_name(int start, int pieces, int layer);

// Writes the bits of `layer` (one array a sector of `sectors`, in their
// order) and the counts of the layers before it into `directory` (made if
// missing) through an exclusive temporary file, synced, then linked to its
// name: an existing file of that name is never replaced (throws).
void write_checkpoint(const std::filesystem::path& directory, int start, int pieces, int layer,
                      const std::vector<Sector>& sectors, const std::vector<const ReachBits*>& bits,
                      const std::vector<LayerReach>& before);

// The lowest layer from `last` up that has a checkpoint in `directory`.
std::optional<int> lowest_checkpoint(const std::filesystem::path& directory, int start, int pieces,
                                     int last);

// Reads the checkpoint of `layer` into `bits` (sized for `sectors` already)
// and returns the counts of the layers before it. Throws TableError, naming
// the file, for a file that is not a regular one, has not the size that the
// start, pieces and layer give, was written for others, or fails its
// checksum; reads no more than that size.
std::vector<LayerReach> read_checkpoint(const std::filesystem::path& directory, int start,
                                        int pieces, int layer, const std::vector<Sector>& sectors,
                                        const std::vector<ReachBits*>& bits);

} // namespace morris::tables
