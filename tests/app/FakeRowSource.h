#pragma once

#include "app/GridRowSource.h"

#include <string>
#include <utility>
#include <vector>

namespace apptest {

// A statement object's fields and fetched rows, set by the test.
class FakeRowSource : public app::GridRowSource {
public:
    void Open(std::vector<std::string> fields, std::vector<std::vector<std::string>> rows)
    {
        open_ = true;
        fields_ = std::move(fields);
        rows_ = std::move(rows);
    }
    void Close()
    {
        open_ = false;
        fields_.clear();
        rows_.clear();
    }
    int rereads = 0;

    bool IsOpen() const override { return open_; }
    std::size_t FieldCount() const override { return fields_.size(); }
    std::string FieldName(std::size_t field) const override { return fields_.at(field); }
    std::size_t RowCount() const override { return rows_.size(); }
    std::string CellText(std::size_t row, std::size_t field) const override { return rows_.at(row).at(field); }
    void Reread() override { ++rereads; }

private:
    bool open_ = false;
    std::vector<std::string> fields_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace apptest
