// Builds a result in the client library's own memory: the records of result/result.h laid out in an
// arena, so a large result costs few allocations and msqlFreeResult releases it at once.
#ifndef QUELMINT_RESULT_BUILDER_H
#define QUELMINT_RESULT_BUILDER_H

#include <cstddef>
#include <cstdint>

#include "result/result.h"

namespace msql {

struct Arena;

// The rows of a result that are read as they are asked for (a streamed result): msqlFetchRow asks
// the result's source for every row, msqlFreeResult releases it with the result.
class RowSource {
  public:
    virtual ~RowSource() = default;
    // The next row of result (valid until the next call); NULL at the end or on a failure.
    virtual m_row Next(m_result* result) = 0;
    // The typed values of the row Next gave last, NULL when it has none.
    virtual const msql_value* Values() const = 0;
    // True when the last Next gave NULL because reading the rows failed.
    virtual bool Failed() const = 0;
    // From the next row on, leaves the texts of typed values to Text (msqlTextOnRequest); false
    // when this source cannot.
    virtual bool TextOnRequest() { return false; }
    // The text of field i of the row Next gave last (terminated); NULL for a NULL value.
    virtual const char* Text(int) { return nullptr; }
};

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
    // Hands the result over as a streamed one whose rows come from source (owned by the result
    // from now on, also when NULL is returned).
    m_result* ReleaseStream(RowSource* source);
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

// The source of a streamed result; NULL for any other result.
RowSource* SourceOf(const m_result* result);

// Bytes a result built by ResultBuilder occupies (its record and arena); 0 for any other result.
std::size_t ResultBytes(const m_result* result);

} // namespace msql

#endif
