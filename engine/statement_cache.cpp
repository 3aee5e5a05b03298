// The session's cache of translated statements.
#include "engine/statement_cache.h"

namespace engine {
namespace {

// Looks up and stores translations by shape: a hit needs the same schema version and the same text
// at each pinned place, and a mismatch in either gives NULL, as an unknown shape does.
constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kMaxShape = 16 * 1024;
constexpr std::size_t kMaxParams = 1024;

} // namespace

const CachedStatement* StatementCache::Find(const std::string& shape,
                                            const std::vector<ShapeLiteral>& literals,
                                            std::int64_t version) const {
    auto it = entries_.find(shape);
    if (it == entries_.end() || version < 0 || it->second.version != version) return nullptr;
    for (const auto& pin : it->second.pinned) {
        // A negative place becomes a huge index here, so the range check below turns it into a
        // miss too.
        std::size_t at = static_cast<std::size_t>(pin.first);
        if (at >= literals.size() || literals[at].text != pin.second) return nullptr;
    }
    return &it->second;
}

bool StatementCache::Keeps(std::size_t textSize, std::size_t params) {
    return textSize <= kMaxShape && params <= kMaxParams;
}

void StatementCache::Store(const std::string& shape, CachedStatement entry) {
    if (!Keeps(shape.size(), entry.slots.size()) || entry.version < 0) return;
    auto it = entries_.find(shape);
    if (it != entries_.end()) {
        it->second = std::move(entry);
        return;
    }
    // Replacing an entry never empties the cache; a 257th shape does, and pointers returned by
    // Find end with it.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_.emplace(shape, std::move(entry));
}

} // namespace engine
