// A statement object as DBGrid1 and DBGrid2 see it: a copy of its fields'
// texts, row by row, taken whenever the run says the rows changed.
#pragma once

#include "app/GridRowSource.h"

#include <string>
#include <vector>

namespace db {
class TADOQuery;
class TField;
}  // namespace db

namespace app {

// The text a grid cell shows for the field's value in the current row:
// empty for null, binary values as 0x and upper-case hex digits.
std::string FieldDisplayText(const db::TField& field);

class QueryGridSource : public GridRowSource {
public:
    explicit QueryGridSource(db::TADOQuery& query) : query_(query) {}

    bool IsOpen() const override { return open_; }
    std::size_t FieldCount() const override { return fieldNames_.size(); }
    std::string FieldName(std::size_t field) const override { return fieldNames_.at(field); }
    std::size_t RowCount() const override { return rows_.size(); }
    std::string CellText(std::size_t row, std::size_t field) const override { return rows_.at(row).at(field); }
    void Reread() override;

private:
    db::TADOQuery& query_;
    bool open_ = false;
    std::vector<std::string> fieldNames_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace app
