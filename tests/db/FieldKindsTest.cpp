#include <gtest/gtest.h>

#include <ostream>

#include "db/FieldKinds.h"
#include "db/OdbcHeaders.h"
#include "db/Fields.h"

namespace db {
namespace {

using K = TFieldType;

struct BindingCase {
    TFieldType declared;
    TFieldType actual;
    bool accepted;
};

void PrintTo(const BindingCase& c, std::ostream* os)
{
    *os << FieldTypeName(c.declared) << " <- " << FieldTypeName(c.actual);
}

class KindGroups : public ::testing::TestWithParam<BindingCase> {};

TEST_P(KindGroups, DecideWhetherADeclaredFieldFitsAColumn)
{
    const auto& c = GetParam();
    EXPECT_EQ(FieldKindAccepts(c.declared, c.actual), c.accepted)
        << FieldTypeName(c.declared) << " <- " << FieldTypeName(c.actual);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, KindGroups,
    ::testing::Values(
        BindingCase{K::SmallInt, K::Integer, true}, BindingCase{K::SmallInt, K::Word, true},
        BindingCase{K::Word, K::AutoInc, true}, BindingCase{K::Integer, K::LargeInt, false},
        BindingCase{K::LargeInt, K::Integer, false}, BindingCase{K::String, K::FixedChar, true},
        BindingCase{K::FixedChar, K::Guid, true}, BindingCase{K::String, K::WideString, true},
        BindingCase{K::WideString, K::String, true}, BindingCase{K::WideString, K::FixedChar, false},
        BindingCase{K::WideString, K::Guid, false}, BindingCase{K::FixedChar, K::WideString, false},
        BindingCase{K::Boolean, K::Integer, false}, BindingCase{K::Integer, K::Boolean, false},
        BindingCase{K::Float, K::Currency, true}, BindingCase{K::Currency, K::BCD, true},
        BindingCase{K::BCD, K::Float, true}, BindingCase{K::Float, K::Integer, false},
        BindingCase{K::Date, K::DateTime, true}, BindingCase{K::Time, K::Date, true},
        BindingCase{K::Bytes, K::VarBytes, false}, BindingCase{K::VarBytes, K::Bytes, false},
        BindingCase{K::Blob, K::Memo, true}, BindingCase{K::Memo, K::WideMemo, true},
        BindingCase{K::Memo, K::String, false}, BindingCase{K::Variant, K::Variant, true},
        BindingCase{K::Variant, K::String, false}, BindingCase{K::Unknown, K::String, false}));

TEST(KindGroups, SizesAreCheckedForBytesVarBytesAndReferenceOnly)
{
    for (auto kind : {K::Bytes, K::VarBytes, K::Reference})
        EXPECT_TRUE(FieldKindChecksSize(kind)) << FieldTypeName(kind);
    for (auto kind : {K::String, K::WideString, K::FixedChar, K::Blob, K::Integer, K::BCD})
        EXPECT_FALSE(FieldKindChecksSize(kind)) << FieldTypeName(kind);
}

struct ColumnCase {
    const char* serverType;
    int sqlType;
    unsigned long long size;
    const char* typeName;
    bool identity;
    TFieldType kind;
    const char* fieldClass;
};

void PrintTo(const ColumnCase& c, std::ostream* os)
{
    *os << c.serverType;
}

class ColumnKinds : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnKinds, FollowTheServerTypeAndGiveTheirFieldClass)
{
    const auto& c = GetParam();
    const TFieldType kind = ColumnKindFromOdbc(c.sqlType, c.size, c.typeName, c.identity);
    EXPECT_EQ(FieldTypeName(kind), FieldTypeName(c.kind)) << c.serverType;
    const auto field = CreateFieldForKind(kind, "f", static_cast<int>(c.size));
    EXPECT_EQ(field->ClassName(), c.fieldClass) << c.serverType;
    EXPECT_EQ(field->DataType(), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    ServerTypes, ColumnKinds,
    ::testing::Values(ColumnCase{"char", SQL_CHAR, 10, "char", false, K::FixedChar, "TStringField"},
                      ColumnCase{"varchar", SQL_VARCHAR, 255, "varchar", false, K::String, "TStringField"},
                      ColumnCase{"varchar(max)", SQL_VARCHAR, 0, "varchar", false, K::Memo, "TMemoField"},
                      ColumnCase{"nchar", SQL_WCHAR, 260, "nchar", false, K::WideString, "TWideStringField"},
                      ColumnCase{"nvarchar", SQL_WVARCHAR, 128, "nvarchar", false, K::WideString, "TWideStringField"},
                      ColumnCase{"sysname", SQL_WVARCHAR, 128, "sysname", false, K::WideString, "TWideStringField"},
                      ColumnCase{"tinyint", SQL_TINYINT, 3, "tinyint", false, K::Word, "TWordField"},
                      ColumnCase{"smallint", SQL_SMALLINT, 5, "smallint", false, K::SmallInt, "TSmallintField"},
                      ColumnCase{"int", SQL_INTEGER, 10, "int", false, K::Integer, "TIntegerField"},
                      ColumnCase{"int identity", SQL_INTEGER, 10, "int identity", true, K::AutoInc, "TAutoIncField"},
                      ColumnCase{"bigint", SQL_BIGINT, 19, "bigint", false, K::LargeInt, "TLargeintField"},
                      ColumnCase{"bit", SQL_BIT, 1, "bit", false, K::Boolean, "TBooleanField"},
                      ColumnCase{"binary", SQL_BINARY, 5, "binary", false, K::Bytes, "TBytesField"},
                      ColumnCase{"varbinary", SQL_VARBINARY, 8000, "varbinary", false, K::VarBytes, "TVarBytesField"},
                      ColumnCase{"image", SQL_LONGVARBINARY, 2147483647, "image", false, K::Blob, "TBlobField"},
                      ColumnCase{"text", SQL_LONGVARCHAR, 2147483647, "text", false, K::Memo, "TMemoField"},
                      ColumnCase{"uniqueidentifier", SQL_GUID, 36, "uniqueidentifier", false, K::Guid, "TGuidField"},
                      ColumnCase{"float", SQL_FLOAT, 53, "float", false, K::Float, "TFloatField"},
                      ColumnCase{"money", SQL_DECIMAL, 19, "money", false, K::Currency, "TCurrencyField"},
                      ColumnCase{"decimal", SQL_DECIMAL, 18, "decimal", false, K::BCD, "TBCDField"},
                      ColumnCase{"datetime", SQL_TYPE_TIMESTAMP, 23, "datetime", false, K::DateTime, "TDateTimeField"}));

TEST(Fields, ReadNothingWhileUnbound)
{
    TBooleanField flag("Result");
    TSmallintField spid("spid");
    TWideStringField name("name", 128);
    EXPECT_FALSE(flag.BoolValue());
    EXPECT_EQ(spid.IntValue(), 0);
    EXPECT_EQ(name.TextValue(), "");
    EXPECT_TRUE(name.IsNull());
}

}  // namespace
}  // namespace db
