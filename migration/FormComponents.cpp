#include "migration/FormComponents.h"

#include "migration/StatementTexts.h"

#include <optional>
#include <vector>

namespace migration {

namespace {

constexpr int kConnectionTimeout = 99999999;

using db::TFieldType;
using db::TParameter;

// Declares the 32 fields of a syscolumns row in their order and returns the
// three the run reads.
ColumnDescriptionFields DeclareColumnDescription(db::TADOQuery& query)
{
    auto& name = query.DeclareField<db::TWideStringField>("name", 128);
    query.DeclareField<db::TIntegerField>("id");
    auto& xtype = query.DeclareField<db::TWordField>("xtype");
    query.DeclareField<db::TWordField>("typestat");
    query.DeclareField<db::TSmallintField>("xusertype");
    query.DeclareField<db::TSmallintField>("length");
    query.DeclareField<db::TWordField>("xprec");
    query.DeclareField<db::TWordField>("xscale");
    query.DeclareField<db::TSmallintField>("colid");
    query.DeclareField<db::TSmallintField>("xoffset");
    query.DeclareField<db::TWordField>("bitpos");
    query.DeclareField<db::TWordField>("reserved");
    query.DeclareField<db::TSmallintField>("colstat");
    query.DeclareField<db::TIntegerField>("cdefault");
    query.DeclareField<db::TIntegerField>("domain");
    query.DeclareField<db::TSmallintField>("number");
    query.DeclareField<db::TSmallintField>("colorder");
    query.DeclareField<db::TVarBytesField>("autoval", 8000);
    query.DeclareField<db::TSmallintField>("offset");
    query.DeclareField<db::TIntegerField>("collationid");
    query.DeclareField<db::TIntegerField>("language");
    query.DeclareField<db::TWordField>("status");
    query.DeclareField<db::TWordField>("type");
    query.DeclareField<db::TSmallintField>("usertype");
    query.DeclareField<db::TStringField>("printfmt", 255);
    query.DeclareField<db::TSmallintField>("prec");
    query.DeclareField<db::TIntegerField>("scale");
    auto& iscomputed = query.DeclareField<db::TIntegerField>("iscomputed");
    query.DeclareField<db::TIntegerField>("isoutparam");
    query.DeclareField<db::TIntegerField>("isnullable");
    query.DeclareField<db::TWideStringField>("collation", 128);
    query.DeclareField<db::TBytesField>("tdscollation", 5);
    return {name, xtype, iscomputed};
}

// DBName and TableName as the two column description queries store them:
// 8-bit text of size 2 holding the empty text.
std::vector<TParameter> TextParameters()
{
    return {TParameter("DBName", TFieldType::String, 2, std::string()),
            TParameter("TableName", TFieldType::String, 2, std::string())};
}

std::vector<TParameter> UntypedParameters(std::initializer_list<const char*> names)
{
    std::vector<TParameter> parameters;
    for (const char* name : names)
        parameters.emplace_back(name, TFieldType::Unknown, -1, std::nullopt);
    return parameters;
}

}  // namespace

FormComponents::FormComponents()
    : QCheckDataBaseExiata("QCheckDataBaseExiata", ADOConnection1),
      QuerySelRelation("QuerySelRelation", ADOConnection1),
      QueryKill("QueryKill", ADOConnection1),
      ADOQuery1("ADOQuery1", ADOConnection1),
      ADOQuery2("ADOQuery2", ADOConnection1),
      QueryRestore("QueryRestore", ADOConnection1),
      QSelTableInSourceDataBase("QSelTableInSourceDataBase", ADOConnection1),
      QSelFieldDetailSource("QSelFieldDetailSource", ADOConnection1),
      QSelFieldDetailDestination("QSelFieldDetailDestination", ADOConnection1),
      QSelIdentity("QSelIdentity", ADOConnection1),
      QInsert("QInsert", ADOConnection1),
      QCheckDataBaseExiataResult(QCheckDataBaseExiata.DeclareField<db::TBooleanField>("Result")),
      QuerySelRelationspid(QuerySelRelation.DeclareField<db::TSmallintField>("spid")),
      ADOQuery1LogicalName(ADOQuery1.DeclareField<db::TWideStringField>("LogicalName", 200)),
      ADOQuery1PhysicalName(ADOQuery1.DeclareField<db::TWideStringField>("PhysicalName", 200)),
      ADOQuery2Filename(ADOQuery2.DeclareField<db::TWideStringField>("Filename", 260)),
      QSelFieldDetailSourceFields(DeclareColumnDescription(QSelFieldDetailSource)),
      QSelFieldDetailDestinationFields(DeclareColumnDescription(QSelFieldDetailDestination))
{
    ADOConnection1.CommandTimeout = kConnectionTimeout;
    ADOConnection1.LoginPrompt = false;
    ADOConnection1.Provider = "SQLOLEDB.1";

    QCheckDataBaseExiata.LoadFormData(DatabaseExistenceText(), UntypedParameters({"DatabaseName"}));
    ADOQuery2.LoadFormData(DatabaseFilesText(), UntypedParameters({"MyDataBaseName"}));
    QSelTableInSourceDataBase.LoadFormData(TableExistenceText(), UntypedParameters({"DBName", "TableName"}));
    QSelFieldDetailSource.LoadFormData(ColumnDescriptionSourceText(), TextParameters());
    QSelFieldDetailDestination.LoadFormData(ColumnDescriptionDestinationText(), TextParameters());
    QSelIdentity.LoadFormData(IdentityColumnText(), UntypedParameters({"DBName", "TableName"}));
    QuerySelRelation.LoadFormData(SessionListDesignText(), {});
    QueryKill.LoadFormData(SessionListDesignText(), {});
}

}  // namespace migration
