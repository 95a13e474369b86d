#include <iostream>
#include "EngineHarness.h"
#include "CatalogueQueries.h"
using namespace standin::test;
int main() {
    EngineHarness h;
    auto show = [](const Recorded& r) { for (auto& e : r.events) std::cout << e << "\n"; std::cout << "----\n"; };
    show(h.run("create database Vavi; create table Vavi.dbo.Sample (Id int identity(1,1) not null, Title nvarchar(50) null, Total as Price*2, Price money, Created datetime, Code char(3) not null, Amount decimal(12,2), Flag bit, G uniqueidentifier, Big bigint, Note varchar(max), B varbinary(16), S smallint, T tinyint, R real, F float, SD smalldatetime, SM smallmoney, NT ntext, TX text, IM image, NC nchar(4), BI binary(8), DT date)"));
    show(h.runParameterized(sourceColumnQuery(), "@P1 nvarchar(4000),@P2 nvarchar(4000)", {"Vavi", "sample"}));
    show(h.runParameterized(identityQuery(), "@P1 nvarchar(4000),@P2 nvarchar(4000)", {"Vavi", "Sample"}));
    show(h.runParameterized(tableExistenceQuery(), "@P1 nvarchar(4000),@P2 nvarchar(4000)", {"Vavi", "Sample"}));
    show(h.runParameterized(tableExistenceQuery(), "@P1 nvarchar(4000),@P2 nvarchar(4000)", {"Vavi", "Nope"}));
    show(h.runParameterized(databaseExistenceQuery(), "@P1 nvarchar(4000)", {"Vavi"}));
    show(h.runParameterized(databaseExistenceQuery(), "@P1 nvarchar(4000)", {"Nope"}));
    show(h.runParameterized(sourceColumnQuery(), "@P1 nvarchar(4000),@P2 nvarchar(4000)", {"Nodb", "Sample"}));
}
