// The main window's non-visual components: the one connection and every
// statement object with its fixed text, parameters, declared fields and
// time-out, built from fixed data as the window's form holds them.
#pragma once

#include "db/ADOConnection.h"
#include "db/ADOQuery.h"
#include "db/Fields.h"

namespace migration {

// The fields of a column description row (one syscolumns row) that the run
// reads; the other 29 are declared too, so that the grids show them.
struct ColumnDescriptionFields {
    db::TWideStringField& name;
    db::TWordField& xtype;
    db::TIntegerField& iscomputed;
};

class FormComponents {
public:
    FormComponents();
    FormComponents(const FormComponents&) = delete;
    FormComponents& operator=(const FormComponents&) = delete;

    db::TADOConnection ADOConnection1;

    db::TADOQuery QCheckDataBaseExiata;
    db::TADOQuery QuerySelRelation;
    db::TADOQuery QueryKill;
    db::TADOQuery ADOQuery1;
    db::TADOQuery ADOQuery2;
    db::TADOQuery QueryRestore;
    db::TADOQuery QSelTableInSourceDataBase;
    db::TADOQuery QSelFieldDetailSource;
    db::TADOQuery QSelFieldDetailDestination;
    db::TADOQuery QSelIdentity;
    db::TADOQuery QInsert;

    db::TBooleanField& QCheckDataBaseExiataResult;
    db::TSmallintField& QuerySelRelationspid;
    db::TWideStringField& ADOQuery1LogicalName;
    db::TWideStringField& ADOQuery1PhysicalName;
    db::TWideStringField& ADOQuery2Filename;
    ColumnDescriptionFields QSelFieldDetailSourceFields;
    ColumnDescriptionFields QSelFieldDetailDestinationFields;
};

}  // namespace migration
