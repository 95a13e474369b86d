#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Fields.h"
#include "db/Parameters.h"

namespace db {

class TADOConnection;
class TADOQuery;

// The statement object's lines; every change re-forms the statement text.
class TSQLLines {
public:
    TSQLLines(const TSQLLines&) = delete;
    TSQLLines& operator=(const TSQLLines&) = delete;

    void ClearLines();
    // Appends one line as it stands; control characters inside it do not split it.
    void AddLine(std::string line);
    // Replaces every line in one change.
    void SetLines(std::vector<std::string> lines);

    const std::vector<std::string>& Lines() const { return lines_; }
    std::size_t Count() const { return lines_.size(); }

private:
    friend class TADOQuery;
    explicit TSQLLines(TADOQuery& owner) : owner_(owner) {}

    TADOQuery& owner_;
    std::vector<std::string> lines_;
};

enum class TLocateOption : unsigned { CaseInsensitive = 1, PartialKey = 2 };
struct TLocateOptions {
    unsigned Flags = 0;
    bool Has(TLocateOption option) const { return (Flags & static_cast<unsigned>(option)) != 0; }
};

// A named statement object on the one connection: its text, parameters, declared fields
// and, while open, the whole fetched row set with a current row.
class TADOQuery {
public:
    static constexpr int StatementTimeout = 999999999;

    TADOQuery(std::string name, TADOConnection& connection);
    ~TADOQuery();
    TADOQuery(const TADOQuery&) = delete;
    TADOQuery& operator=(const TADOQuery&) = delete;

    const std::string& Name() const { return name_; }

    TSQLLines SQL;
    TParameters Parameters;
    // Seconds; 0 means no time-out.
    int CommandTimeout = StatementTimeout;

    // Sets the text and the parameter list as the window's form data holds them: the lines
    // are scanned for the text to send, and the stored list is taken as it stands.
    void LoadFormData(const std::vector<std::string>& lines, std::vector<TParameter> parameters);

    // Declares a field bound by name to a result column at every opening.
    template <class Field, class... Args>
    Field& DeclareField(Args&&... args)
    {
        auto field = std::make_unique<Field>(std::forward<Args>(args)...);
        Field& result = *field;
        result.dataSet_ = this;
        declared_.push_back(std::move(field));
        return result;
    }

    // Every line followed by carriage return and line feed.
    const std::string& StatementText() const { return statementText_; }
    // The statement text with its markers replaced by question marks.
    const std::string& TextToSend() const { return textToSend_; }

    void OpenRows();
    void ExecuteBatch();
    void CloseRows();
    bool Active() const { return open_; }

    bool IsRowSetEmpty() const;
    void MoveToFirst();
    void MoveToNext();
    bool AtEnd() const;
    int FetchedRowCount() const;
    bool LocateRow(std::string_view keyField, std::string_view keyValue, TLocateOptions options = {});

    // The reachable fields: the declared ones, or one per result column when none is declared.
    std::size_t FieldCount() const { return fields_.size(); }
    TField& Field(std::size_t index) const { return *fields_[index]; }
    TField* FindField(std::string_view fieldName) const;

    // Rows affected by the last ExecuteBatch, -1 when the server gave no count.
    std::int64_t RowsAffected() const { return rowsAffected_; }

    // The value of `column` in the current row; null when there is none.
    const TCellValue* CurrentCell(int column) const;

private:
    friend class TSQLLines;
    struct Column {
        std::string Name;
        TFieldType Kind = TFieldType::Unknown;
        int Size = 0;
        short SqlType = 0;
    };

    void LinesChanged();
    [[noreturn]] void Raise(std::string_view text) const;
    void CheckOpen() const;
    // One attempt each of OpenRows and ExecuteBatch, on a statement of its own.
    void OpenRowsOnce();
    void RunBatch();
    void BindFields();
    void UnbindFields();

    std::string name_;
    TADOConnection& connection_;
    std::string statementText_;
    std::string textToSend_;
    bool loadingFormData_ = false;

    std::vector<std::unique_ptr<TField>> declared_;
    std::vector<std::unique_ptr<TField>> created_;
    std::vector<TField*> fields_;

    bool open_ = false;
    std::vector<Column> columns_;
    std::vector<TCellValue> cells_;  // row after row
    int rowCount_ = 0;
    int current_ = -1;
    bool atEnd_ = true;
    std::int64_t rowsAffected_ = -1;
};

}  // namespace db
