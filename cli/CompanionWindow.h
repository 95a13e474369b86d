// The run's window for the companion: the inputs come from the command line,
// the catalogue is the fixed one, and what the run shows is kept for the
// companion to report instead of being put on a screen.
#pragma once

#include "migration/RunWindow.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

class CompanionWindow : public migration::RunWindow {
public:
    CompanionWindow();

    std::string connection;
    std::string databaseName;
    std::string backupPath;
    bool databaseNameChecked = false;

    // Called as the run asks for each catalogue entry, that is as it starts copying it.
    std::function<void(std::size_t index, std::size_t count, const std::string& entry)> onCatalogueEntry;

    std::vector<std::string> notices;
    std::vector<std::string> logLines;
    bool closed = false;

    std::string ConnectionText() const override { return connection; }
    std::string DatabaseNameText() const override { return databaseName; }
    std::string BackupPathText() const override { return backupPath; }
    bool DatabaseNameChecked() const override { return databaseNameChecked; }
    bool PathFileCustomerChecked() const override { return !databaseNameChecked; }
    std::size_t CatalogueCount() const override { return catalogue_.size(); }
    std::string CatalogueItem(std::size_t index) const override;
    void ReplaceLogLines(const std::vector<std::string>& lines) override { logLines = lines; }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void CloseWindow() override { closed = true; }

private:
    std::vector<std::string> catalogue_;
};

}  // namespace cli
