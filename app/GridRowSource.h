// What a data grid shows: the fields and fetched rows of a statement object,
// as long as it is open.
#pragma once

#include <cstddef>
#include <string>

namespace app {

class GridRowSource {
public:
    virtual ~GridRowSource() = default;

    // A closed source shows nothing: no titles, no rows.
    virtual bool IsOpen() const = 0;
    virtual std::size_t FieldCount() const = 0;
    virtual std::string FieldName(std::size_t field) const = 0;  // in declared order
    virtual std::size_t RowCount() const = 0;
    virtual std::string CellText(std::size_t row, std::size_t field) const = 0;

    // The statement object behind it was opened, closed or moved; a source
    // that keeps a copy of the rows takes it afresh.
    virtual void Reread() {}
};

}  // namespace app
