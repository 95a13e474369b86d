// What a data grid shows: the fields and fetched rows of a statement object,
// as long as it is open.
#pragma once

#include <cstddef>
#include <functional>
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

    // Told whenever the source opens, closes or holds other rows; an empty
    // function stops the telling.
    virtual void SetChangeListener(std::function<void()> listener) = 0;
};

}  // namespace app
