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
        Tell();
    }
    void Close()
    {
        open_ = false;
        fields_.clear();
        rows_.clear();
        Tell();
    }
    bool HasListener() const { return static_cast<bool>(listener_); }

    bool IsOpen() const override { return open_; }
    std::size_t FieldCount() const override { return fields_.size(); }
    std::string FieldName(std::size_t field) const override { return fields_.at(field); }
    std::size_t RowCount() const override { return rows_.size(); }
    std::string CellText(std::size_t row, std::size_t field) const override { return rows_.at(row).at(field); }
    void SetChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }

private:
    void Tell()
    {
        if (listener_)
            listener_();
    }

    bool open_ = false;
    std::vector<std::string> fields_;
    std::vector<std::vector<std::string>> rows_;
    std::function<void()> listener_;
};

}  // namespace apptest
