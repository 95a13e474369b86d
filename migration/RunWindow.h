// What the migration run needs of the main window: its inputs, the table
// catalogue it holds, the log box, the message dialog and closing. The real
// window and the tests' stand-in window both implement it, so the run itself
// never touches a widget.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace migration {

class RunWindow {
public:
    virtual ~RunWindow() = default;

    virtual std::string ConnectionText() const = 0;    // EditConnection
    virtual std::string DatabaseNameText() const = 0;  // EditDataBaseName
    virtual std::string BackupPathText() const = 0;    // EditPathFile
    virtual bool DatabaseNameChecked() const = 0;      // DataBaseName
    virtual bool PathFileCustomerChecked() const = 0;  // PathFileCustomer

    // ListBox1: the table catalogue as the window holds it.
    virtual std::size_t CatalogueCount() const = 0;
    virtual std::string CatalogueItem(std::size_t index) const = 0;

    // Memo1: replaces every line and shows the result at once, since the run
    // blocks the window while the statement it shows is running.
    virtual void ReplaceLogLines(const std::vector<std::string>& lines) = 0;

    // The modal message dialog; returns when the operator has dismissed it.
    virtual void ShowNotice(const std::string& text) = 0;

    // Closes the main window, which ends the program.
    virtual void CloseWindow() = 0;

    // The two column description queries were opened again or moved: the
    // grids that show them refresh.
    virtual void ColumnDescriptionsChanged() {}
};

}  // namespace migration
