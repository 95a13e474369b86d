#include "TableKinds.h"

#include <string>

namespace fixtures {

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool EndsWith(const std::string& text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace

TableKind ClassifyTable(std::string_view name)
{
    const std::string n = Lower(name);
    if (n == "pubcompanies")
        return TableKind::Company;
    if (n == "table4excel" || n == "testdate")
        return TableKind::AllTypes;
    if (Contains(n, "image") || EndsWith(n, "pic") || Contains(n, "slider"))
        return TableKind::Picture;
    if (EndsWith(n, "hds") || EndsWith(n, "master") || EndsWith(n, "inputm"))
        return TableKind::Master;
    if (EndsWith(n, "bys") || Contains(n, "detail") || Contains(n, "deatil") || EndsWith(n, "bys4print") ||
        EndsWith(n, "bysamel"))
        return TableKind::Detail;
    if (n.starts_with("est_") || Contains(n, "type") || Contains(n, "group") || Contains(n, "unit") || n == "city" ||
        n == "country" || n == "province" || n == "branch" || n.starts_with("madrak"))
        return TableKind::Lookup;
    if (Contains(n, "setup") || Contains(n, "setting") || Contains(n, "backup_path") || n == "setform" ||
        n == "setdbgride" || n == "fontform")
        return TableKind::Setting;
    if (Contains(n, "peopel") || Contains(n, "cust") || Contains(n, "seller") || Contains(n, "user") ||
        Contains(n, "driver") || Contains(n, "koodak"))
        return TableKind::Person;
    if (n.starts_with("acc") || n.starts_with("gap_") || Contains(n, "bank") || Contains(n, "cheque") ||
        Contains(n, "cash") || Contains(n, "getandpay") || Contains(n, "loan") || Contains(n, "bdbs"))
        return TableKind::Finance;
    if (Contains(n, "good") || Contains(n, "stock") || Contains(n, "price"))
        return TableKind::Goods;
    return TableKind::General;
}

}  // namespace fixtures
