// A window for the migration run without widgets: inputs as plain fields,
// and a record of what the run showed.
#pragma once

#include "migration/RunWindow.h"
#include "migration/TableCatalogue.h"

#include <string>
#include <vector>

namespace migration::testing {

class FakeRunWindow : public RunWindow {
public:
    FakeRunWindow()
    {
        for (std::size_t i = 0; i < TableCatalogueCount(); ++i)
            catalogue.emplace_back(TableCatalogueEntry(i));
    }

    std::string connection = "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=master";
    std::string databaseName = "Vavi";
    std::string backupPath;
    bool databaseNameChecked = false;
    std::vector<std::string> catalogue;

    std::vector<std::string> notices;
    std::vector<std::string> logLines = {"Memo1"};
    std::vector<std::vector<std::string>> logHistory;
    int closeCount = 0;

    std::string ConnectionText() const override { return connection; }
    std::string DatabaseNameText() const override { return databaseName; }
    std::string BackupPathText() const override { return backupPath; }
    bool DatabaseNameChecked() const override { return databaseNameChecked; }
    bool PathFileCustomerChecked() const override { return !databaseNameChecked; }
    std::size_t CatalogueCount() const override { return catalogue.size(); }
    std::string CatalogueItem(std::size_t index) const override { return catalogue.at(index); }
    void ReplaceLogLines(const std::vector<std::string>& lines) override
    {
        logLines = lines;
        logHistory.push_back(lines);
    }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void CloseWindow() override { ++closeCount; }
};

}  // namespace migration::testing
