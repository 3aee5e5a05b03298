// Result records: walking a result, releasing one (also one built block by
// block with msqlAllocResultBlock), and building one in an arena.
#include "result/builder.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Every msqlAllocResultBlock block and every library-built result record starts after this header. The kind
// tells msqlFreeResult how the result was built.
struct BlockHeader {
    std::uint32_t magic;
    std::uint32_t kind;
    msql::Arena* arena; // for kArena: the arena holding rows and fields
};
static_assert(sizeof(BlockHeader) == 16, "keeps the block's payload 16-byte aligned");

constexpr std::uint32_t kMagic = 0x6d53514cu; // "mSQL"
constexpr std::uint32_t kBlock = 1;           // a single msqlAllocResultBlock block
constexpr std::uint32_t kArena = 2;           // a result whose rows and fields live in an arena

void* AllocateBlock(std::size_t size, std::uint32_t kind, msql::Arena* arena) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) return nullptr;
    header->magic = kMagic;
    header->kind = kind;
    header->arena = arena;
    return header + 1;
}

BlockHeader* HeaderOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

void FreeBlock(void* block) {
    if (block) std::free(HeaderOf(block));
}

} // namespace

namespace msql {

struct Chunk {
    Chunk* next;
    std::size_t size;
    std::size_t used;
    alignas(16) unsigned char data[1];
};

namespace {

constexpr std::size_t kMaxChunk = 256 * 1024;

// Chunks of the largest size that released results leave, kept (up to 16 MB, under a lock) for the
// next large result: memory the process touched before, so that storing a result does not fault in
// fresh pages from the system each time. Never destroyed, so that results released while the
// process exits (a thread's pending result) find it.
class ChunkPool {
  public:
    static ChunkPool& Get() {
        static ChunkPool* pool = new ChunkPool;
        return *pool;
    }
    // A kept chunk of kMaxChunk bytes, NULL when none is kept.
    Chunk* Take() {
        std::lock_guard<std::mutex> hold(lock_);
        Chunk* chunk = free_;
        if (chunk) {
            free_ = chunk->next;
            count_--;
        }
        return chunk;
    }
    // Keeps chunk, or frees it when the pool is full or it is not of the kept size.
    void Give(Chunk* chunk) {
        if (chunk->size == kMaxChunk) {
            std::lock_guard<std::mutex> hold(lock_);
            if (count_ < kKept) {
                chunk->next = free_;
                free_ = chunk;
                count_++;
                return;
            }
        }
        std::free(chunk);
    }

  private:
    static constexpr std::size_t kKept = 64;
    std::mutex lock_;
    Chunk* free_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace

// Two streams of chunks: records and pointer arrays (8-byte aligned), and value text (packed, so
// that a value costs its bytes and its terminator only). Every chunk is on one list for release.
struct Arena {
    enum Stream { kRecords = 0, kText = 1 };
    Chunk* chunks = nullptr;
    Chunk* current[2] = {nullptr, nullptr};
    std::size_t nextSize[2] = {4096, 4096};
    RowSource* source = nullptr; // a streamed result's rows

    ~Arena() {
        delete source;
        while (chunks) {
            Chunk* next = chunks->next;
            ChunkPool::Get().Give(chunks);
            chunks = next;
        }
    }

    void* Allocate(std::size_t size, Stream stream = kRecords) {
        if (stream == kRecords) size = (size + 7) & ~static_cast<std::size_t>(7);
        Chunk*& chunk = current[stream];
        if (!chunk || chunk->size - chunk->used < size) {
            std::size_t want = nextSize[stream];
            if (want < size) want = size;
            if (nextSize[stream] < kMaxChunk) nextSize[stream] *= 2;
            Chunk* fresh = want == kMaxChunk ? ChunkPool::Get().Take() : nullptr;
            if (!fresh) fresh = static_cast<Chunk*>(std::malloc(offsetof(Chunk, data) + want));
            if (!fresh) return nullptr;
            fresh->size = want;
            fresh->used = 0;
            fresh->next = chunks;
            chunks = fresh;
            chunk = fresh;
        }
        void* p = chunk->data + chunk->used;
        chunk->used += size;
        return p;
    }
};

ResultBuilder::ResultBuilder()
    : result_(nullptr), arena_(new (std::nothrow) Arena), lastRow_(nullptr), lastField_(nullptr),
      ok_(arena_ != nullptr) {
    if (ok_) result_ = static_cast<m_result*>(AllocateBlock(sizeof(m_result), kArena, arena_));
    if (result_) {
        std::memset(result_, 0, sizeof *result_);
    } else {
        delete arena_;
        arena_ = nullptr;
        ok_ = false;
    }
}

ResultBuilder::~ResultBuilder() {
    if (result_) msqlFreeResult(result_);
}

void* ResultBuilder::Allocate(std::size_t size) {
    if (!ok_) return nullptr;
    void* p = arena_->Allocate(size);
    if (!p) ok_ = false;
    return p;
}

static char* CopyText(void* dst, const char* src, std::size_t len) {
    char* text = static_cast<char*>(dst);
    if (len) std::memcpy(text, src, len);
    text[len] = '\0';
    return text;
}

void ResultBuilder::AddField(const char* name, const char* table, int type, int length, int flags) {
    std::size_t nameLen = std::strlen(name);
    std::size_t tableLen = table ? std::strlen(table) : 0;
    auto* node = static_cast<m_fdata*>(Allocate(sizeof(m_fdata) + nameLen + 1 + (table ? tableLen + 1 : 0)));
    if (!node) return;
    char* text = reinterpret_cast<char*>(node + 1);
    node->field.name = CopyText(text, name, nameLen);
    node->field.table = table ? CopyText(text + nameLen + 1, table, tableLen) : nullptr;
    node->field.type = type;
    node->field.length = length;
    node->field.flags = flags;
    node->next = nullptr;
    if (lastField_) {
        lastField_->next = node;
    } else {
        result_->fieldData = node;
        result_->fieldCursor = node;
    }
    lastField_ = node;
    result_->numFields++;
}

void ResultBuilder::AddRow(const char* const* values, const std::size_t* lengths) {
    if (!ok_) return;
    const std::size_t width = static_cast<std::size_t>(result_->numFields);
    std::size_t textSize = 0;
    for (std::size_t i = 0; i < width; i++)
        if (values[i]) textSize += lengths[i] + 1;
    auto* node = static_cast<m_data*>(Allocate(sizeof(m_data) + width * sizeof(char*)));
    char* text = textSize ? static_cast<char*>(arena_->Allocate(textSize, Arena::kText)) : nullptr;
    if (!node || (textSize && !text)) {
        ok_ = false;
        return;
    }
    auto** row = reinterpret_cast<char**>(node + 1);
    for (std::size_t i = 0; i < width; i++) {
        if (values[i]) {
            row[i] = CopyText(text, values[i], lengths[i]);
            text += lengths[i] + 1;
        } else {
            row[i] = nullptr;
        }
    }
    node->width = static_cast<std::int32_t>(width);
    node->data = row;
    node->next = nullptr;
    if (lastRow_) {
        lastRow_->next = node;
    } else {
        result_->queryData = node;
        result_->cursor = node;
    }
    lastRow_ = node;
    result_->numRows++;
}

m_field* ResultBuilder::FieldAt(int index) {
    if (!result_ || index < 0) return nullptr;
    m_fdata* node = result_->fieldData;
    for (int i = 0; i < index && node; i++)
        node = node->next;
    return node ? &node->field : nullptr;
}

std::size_t ResultBuilder::BytesUsed() const {
    std::size_t total = 0;
    for (Chunk* chunk = arena_ ? arena_->chunks : nullptr; chunk; chunk = chunk->next)
        total += offsetof(Chunk, data) + chunk->size;
    return total;
}

m_result* ResultBuilder::Release() {
    if (!ok_) return nullptr;
    m_result* result = result_;
    result_ = nullptr;
    arena_ = nullptr;
    ok_ = false;
    return result;
}

m_result* ResultBuilder::ReleaseStream(RowSource* source) {
    if (!ok_) {
        delete source;
        return nullptr;
    }
    arena_->source = source;
    result_->numRows = -1; // unknown until the rows end
    return Release();
}

RowSource* SourceOf(const m_result* result) {
    if (!result) return nullptr;
    const BlockHeader* header = reinterpret_cast<const BlockHeader*>(result) - 1;
    if (header->magic != kMagic || header->kind != kArena || !header->arena) return nullptr;
    return header->arena->source;
}

std::size_t ResultBytes(const m_result* result) {
    if (!result) return 0;
    const BlockHeader* header = reinterpret_cast<const BlockHeader*>(result) - 1;
    if (header->magic != kMagic || header->kind != kArena || !header->arena) return 0;
    std::size_t total = sizeof(BlockHeader) + sizeof(m_result);
    for (Chunk* chunk = header->arena->chunks; chunk; chunk = chunk->next)
        total += offsetof(Chunk, data) + chunk->size;
    return total;
}

} // namespace msql

void* msqlAllocResultBlock(std::size_t size) {
    return AllocateBlock(size, kBlock, nullptr);
}

void msqlFreeResult(m_result* result) {
    if (!result) return;
    BlockHeader* header = HeaderOf(result);
    if (header->magic == kMagic && header->kind == kArena) {
        delete header->arena;
        std::free(header);
        return;
    }
    // Built block by block with msqlAllocResultBlock: every row, row array, value, field node and name.
    for (m_data* row = result->queryData; row;) {
        m_data* next = row->next;
        if (row->data) {
            for (std::int32_t i = 0; i < row->width; i++)
                FreeBlock(row->data[i]);
            FreeBlock(row->data);
        }
        FreeBlock(row);
        row = next;
    }
    for (m_fdata* field = result->fieldData; field;) {
        m_fdata* next = field->next;
        FreeBlock(field->field.name);
        FreeBlock(field->field.table);
        FreeBlock(field);
        field = next;
    }
    FreeBlock(result);
}

m_row msqlFetchRow(m_result* result) {
    if (!result) return nullptr;
    if (!result->cursor) {
        msql::RowSource* source = msql::SourceOf(result);
        return source ? source->Next(result) : nullptr;
    }
    m_row row = result->cursor->data;
    result->cursor = result->cursor->next;
    return row;
}

int msqlTextOnRequest(m_result* result) {
    msql::RowSource* source = msql::SourceOf(result);
    return source && source->TextOnRequest() ? 1 : 0;
}

const char* msqlRowText(m_result* result, int field) {
    msql::RowSource* source = msql::SourceOf(result);
    return source ? source->Text(field) : nullptr;
}

const msql_value* msqlRowValues(const m_result* result) {
    const msql::RowSource* source = msql::SourceOf(result);
    return source ? source->Values() : nullptr;
}

int msqlFetchFailed(const m_result* result) {
    const msql::RowSource* source = msql::SourceOf(result);
    return source && source->Failed() ? 1 : 0;
}

void msqlDataSeek(m_result* result, int row) {
    if (!result) return;
    m_data* cursor = result->queryData;
    for (int i = 0; i < row && cursor; i++)
        cursor = cursor->next;
    result->cursor = cursor;
}

void msqlFieldSeek(m_result* result, int field) {
    if (!result) return;
    m_fdata* cursor = result->fieldData;
    for (int i = 0; i < field && cursor; i++)
        cursor = cursor->next;
    result->fieldCursor = cursor;
}

m_field* msqlFetchField(m_result* result) {
    if (!result || !result->fieldCursor) return nullptr;
    m_field* field = &result->fieldCursor->field;
    result->fieldCursor = result->fieldCursor->next;
    return field;
}

int msqlNumRows(const m_result* result) {
    return result ? result->numRows : 0;
}
int msqlNumFields(const m_result* result) {
    return result ? result->numFields : 0;
}
