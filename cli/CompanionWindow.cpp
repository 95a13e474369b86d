/*
 * Fills the window's catalogue from the fixed table catalogue, then reports each entry through the
 * callback as the run reads it.
 */
#include "cli/CompanionWindow.h"

#include "migration/TableCatalogue.h"

namespace cli {

CompanionWindow::CompanionWindow()
{
    for (std::size_t i = 0; i < migration::TableCatalogueCount(); ++i)
        catalogue_.emplace_back(migration::TableCatalogueEntry(i));
}

std::string CompanionWindow::CatalogueItem(std::size_t index) const
{
    const std::string& entry = catalogue_.at(index);
    if (onCatalogueEntry)
        onCatalogueEntry(index, catalogue_.size(), entry);
    return entry;
}

}  // namespace cli
