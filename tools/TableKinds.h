// What a catalogue table holds, guessed from its name, so that its columns
// and its share of the rows look like those of a real shop's database.
#pragma once

#include <string_view>

namespace fixtures {

enum class TableKind {
    Company,   // the company and its tax identifiers
    AllTypes,  // one column of every type (exports, date tests)
    Picture,   // images of goods, people, estates
    Master,    // header of a document (HDS, Master)
    Detail,    // lines of a document (BYS, Detail)
    Lookup,    // code and title (Est_, ...Type)
    Person,    // people, customers, sellers, users, drivers
    Finance,   // accounts, banks, cheques, cash, payments
    Goods,     // goods, stocks, prices
    Setting,   // program settings, without identity
    General,
};

TableKind ClassifyTable(std::string_view name);

}  // namespace fixtures
