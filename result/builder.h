// Builds a result in the client library's own memory: the records of result/result.h laid out in an
// arena, so a large result costs few allocations and msqlFreeResult releases it at once.
#ifndef QUELMINT_RESULT_BUILDER_H
#define QUELMINT_RESULT_BUILDER_H

#include <cstddef>
#include <cstdint>

#include "result/result.h"

namespace msql {

struct Arena;

class ResultBuilder {
  public:
    ResultBuilder();
    ~ResultBuilder(); // releases the result unless Release() handed it over
    ResultBuilder(const ResultBuilder&) = delete;
    ResultBuilder& operator=(const ResultBuilder&) = delete;

    // Appends a field description; table may be NULL. Fields come before rows.
    void AddField(const char* name, const char* table, int type, int length, int flags);
    // Appends a row of numFields values; values[i] NULL is SQL NULL, lengths[i] its byte count.
    void AddRow(const char* const* values, const std::size_t* lengths);
    // The description of field index (from 0), to settle a computed field's type once its values are
    // known; NULL when there is no such field.
    m_field* FieldAt(int index);
    // Bytes the result's rows and fields occupy so far (the arena's chunks).
    std::size_t BytesUsed() const;
    // Hands the result over (cursors at the start); the builder is empty afterwards.
    m_result* Release();
    // False when memory ran out; Release() then gives NULL.
    bool ok() const { return ok_; }

  private:
    void* Allocate(std::size_t size);
    m_result* result_;
    Arena* arena_;
    m_data* lastRow_;
    m_fdata* lastField_;
    bool ok_;
};

// Bytes a result built by ResultBuilder occupies (its record and arena); 0 for any other result.
std::size_t ResultBytes(const m_result* result);

} // namespace msql

#endif
