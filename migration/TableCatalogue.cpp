// The table catalogue: the tables a run copies, in the order it copies them.
// The final entry is empty; a run skips it.
#include "migration/TableCatalogue.h"

#include <array>

namespace migration {

namespace {

constexpr std::array<std::string_view, kTableCatalogueCount> kEntries = {
    "PubCompanies", "FiscalYearList", "PUBGoodUnits", "GoodGroups", "PubGoods",
    "BarCodesGood", "Stocks", "GoodsStock", "GoodUnitSecond", "GroupSecoundHDS",
    "GroupSecoundBYS", "PeopelGroup", "Peopels", "PeopelOtherInfo", "Cashes",
    "CashUsers", "PubBanks", "BrandGood", "AccBanks", "ChequeBooks",
    "Infors", "branch", "SaleType", "ArzType", "City",
    "ColorType", "Country", "JensType", "SizeType", "ConsumeCenter",
    "ErrorType", "FactMasseage", "FontForm", "GoodSize_Color", "ImageGoods",
    "ImageDesktop", "InforGoodMaster", "InforGoodDetail", "ProducteGoodDetail", "Province",
    "Pub_Setup", "SetDbGride", "SetForm", "Pub_VosolBank", "KhodroType",
    "AccBankNoGet", "AccBankTrans", "LocationStocks", "HistoryTalaFi", "TakhfifCalc1",
    "TakhfifCalc2", "TakhfifCalc3", "TakhfifCalc4", "TakhfifCalc5", "GroupPeopelSecondHDS",
    "GroupPeopelSecondBYS", "backup_path", "BargiryHDS", "BargiryBYS", "BDBSPapers",
    "BdBsDetail", "BdBsMaster", "BuyOrderHDS", "BuyOrderBYS", "CalcFinishPrice",
    "DisketBime", "OrderHDS", "OrderBYS", "OrderAmelBYS", "MenuMaster",
    "MenuDetail", "FactorHDS", "FactorBYS", "FactorBYSAmel", "FactorFileLink",
    "FactorBYS4Print", "FiFoCalc", "FirstStatusCust", "Factor_IEBYS", "Factor_IEHDS",
    "FlowStockHDS", "FlowStockBYS", "GetAndPayHDS", "GetAndPayBYS", "GetAndPay2BYS",
    "GetAndPayFact", "ChequeTrans", "ChangeChequeDate", "GhedmatPeopel", "GoodPriceSale",
    "GoodPriceSaleOld", "KhadamatPasAzForosh", "KhadamatPasAzFrosh2", "KhodroPaziresh", "LastBuyPrice",
    "ListGood4LoadFactor", "LoanType", "LoanHDS", "LoanBYS", "LotteryRegisteration",
    "MadrakGroup", "Madarek", "Massege", "PartGoodBYS", "PartGoodHDS",
    "PartGoodHDSListGood", "PayRoll", "PersantEstesna", "Phone", "PhoneDetail",
    "PishFactorAmel", "PishFactorHDS", "PishFactorBYS", "Garanti", "RecycleAccBankTrans",
    "RecycleBDBSPapers", "RecycleBDBSPaper_TalaBYS", "RecycleChequeTrans", "RecycleFactBYS", "RecycleFactBYSAmel",
    "RecycleFactHDS", "RecycleGAPBYS", "RecycleGAPHDS", "ReportControl", "Salahiyat",
    "SaleGhestMaster", "SaleGhestDetail", "SettingPrintMaster", "SettingPrintDetail", "ShaLoanHDS",
    "ShaLoanBYS", "Table4Excel", "TankhahHDS", "TransSHA", "Users",
    "UserLevel", "UserLevelPeopel", "HamloNaghl", "HamloNaghlAmel", "SaleGroup",
    "GoodType", "CustInfo", "PeopelGroupDetail", "Shift", "ModelSMS",
    "SmsMaster", "SmsDetail", "TimeCreateRptSms", "BarCodeFromListBuy", "CallerID",
    "CustomerKhodroDetail", "SellerKhodro", "CustomerKhodro", "GhardadKhodro", "Namyeshgah2",
    "NamyeshgahDetail", "KasrEmtiaz", "Koodak_Family", "TelCust", "UsersStocks",
    "BargiriOrderBYS", "BargiriOrderHDS", "UserLocation", "User_Account", "MNM",
    "TabletSetting", "TabletPeopelNew", "Tablet_GetAndPayBYS", "Tablet_GetAndPayHDS", "EjarehBeShartTamlik",
    "Koodak", "KoodakTrans", "BarMikrubi_ShematikBYS", "BarMikrubi_ShematikHDS", "PercentCharbi",
    "SharjTrans", "SharjPartMaster", "SharjPartDetail", "ExitHDS", "ExitBYS",
    "GoodNewCode", "FactDetail_GroupSecond", "ListBarcodeFooka", "ListBarcodeFooka_Sal", "GoodGroup_Tablet",
    "User_OrderTab", "UserAccountMaster", "UserAccountDetail", "TimeZoneCars", "GoodsMoshabeh",
    "NazarSanji_SettingPage", "NazarSanji_Soal", "NazarSanjiHDS", "NazarSanjiBYS", "TovlidTypeMaster",
    "TovlidTypeDetail", "TolidTransMaster", "TovlidTransDetail_Levels", "TovlidTransDetail_Pers", "TovlidTransDetail_Hazineh",
    "TovlidTransDetail_Goods", "KhodroGoods", "GroupRpt", "TelCust_ConnectType", "Trans_Ok_EndOk",
    "BarbariList", "BijakTrans", "PeopelAddress", "AccBank_KartKahn", "ArzType_ChangeFi",
    "FactorBys_ChangeDriver", "Goods_Vabaste", "GoodsForShaKala", "GroupGood4Amar", "KhadamatPasAzFrosh2_Trans",
    "KhadamatPasAzFrosh3", "Percent4FactTasviyeh", "ProductGood_Dastmozd_Sarbar", "SabadSaleHDS", "SabadSaleBYS",
    "TempRemainTypeTasviyeh", "TestDate", "ClientSetting", "Tax_FactorError", "FactorMaster2",
    "Acc_SettingKholasehMaster", "Acc_SettingKholasehDetail", "BDBSPaper_TalaBYS", "Lab_Tala", "Tax_ChangeStatusFact",
    "W_GoodGroups", "W_GoodsGroupDetail", "W_GoodsKhodroDetail", "MainSlider", "MainPage",
    "MainPage_BrandDetail", "Mainpage_GoodDetail", "MainPage_GoodGroupDetail", "MainPage_KhodroDetail", "OtherGoodPic",
    "Acc_MainAccStructure", "Acc_MainAcc", "Acc_TafAcc", "Acc_FirstStatusDocNo", "Acc_NoMoeinUseInRptDaftarTaf",
    "Acc_RptTarazTafNoTafCode", "Acc_DocBYS", "Acc_DocHDS", "Acc_TransDetail", "Acc_TransMaster",
    "Buy_SellerGroup", "Buy_Seller", "Buy_AmelType", "Buy_FactorAmelBys", "Buy_FactorBYS",
    "Buy_FactorHDS", "Buy_OrderDetail", "Buy_OrderMaster", "BuyEx_TransStatus", "BuyEx_OrderStatus",
    "BuyEx_OrderType", "BuyEx_FactorBYS", "BuyEx_FactorHDS", "BuyEx_FactorPayBys", "BuyEx_ListGood4Order",
    "BuyEx_OrderBYS", "BuyEx_OrderHDS", "BuyEx_ReciptBYS", "BuyEx_ReciptHDS", "Est_Age",
    "Est_Amlak", "Est_AmlakFacilities", "Est_AmlakPic", "Est_AmlakWelFare", "Est_Area",
    "Est_BedCount", "Est_Class", "Est_Contract", "Est_Cover", "Est_Density",
    "Est_Facilities", "Est_GasoMeter", "Est_HeatingSys", "ESt_License", "Est_MapSys",
    "Est_Position", "Est_PowerMeter", "Est_Property", "Est_Source", "Est_TelCount",
    "Est_TypeDoc", "Est_TypeEst", "Est_TypeKitchen", "Est_TypeWC", "Est_View",
    "Est_WaterMeter", "Est_WelFare", "Gap_Units", "Gap_GetType", "Gap_GroupInfor",
    "Gap_Infor", "Gap_PayCommitment", "Gap_PayType", "Gap_SettingTransChequeDetail", "Gap_SettingTransChequeMaster",
    "Gap_TransMaster", "Gap_TransDetail", "Gap_TransDetailTaf", "Gap_TransCheque", "Gap_Request",
    "Gap_RequestTrans", "Inv_OrderType", "Inv_ReciptType", "Inv_HavalehType", "Inv_ExportSanadCounter",
    "Inv_FiDastmozvSarbar", "Inv_FiFo", "Inv_FlowStockMaster", "Inv_FlowStockDetail", "Inv_OrderMaster",
    "Inv_OrderDetail", "Inv_TabdilHDS", "Inv_TabdilBYS", "Inv_TransMaster", "Inv_TransDetail",
    "Inv_BSRecipt", "Inv_ZayeatType", "Inv_ZayeatMaster", "Inv_ZayeatDetail", "Sal_UnitsSale",
    "Sal_FactType", "Sal_AmelType", "Sal_BdBsPaper", "Sal_ContractAmelDetail", "Sal_SetMoein",
    "Sal_SettingRptGhedmatBedehi", "Sal_PriceListType", "Sal_PriceListMaster", "Sal_PriceListDetail", "Sal_CustomerGroup",
    "Sal_Customer", "Sal_CustomerGroupDetail", "Sal_ContractMaster", "Sal_ContractDetail", "Sal_ExitMaster",
    "Sal_ExitDeatilEbtal", "Sal_ExitDetail", "Sal_FactorMaster", "Sal_FactorDetail", "Sal_FactorAmelDetail",
    "Sal_FactorTovzinBys", "Sal_GoodGroupDetail", "Sal_ItemsDailyReport", "Sal_Msg", "Sal_OrderMaster",
    "Sal_OrderDetail", "Sal_OrderAmelDetail", "Sal_OrderDetailEbtal", "Sal_SelGroupGood4RptFact", "Sal_TozieGroup",
    "Sal_TozieDetail", "Sal_TotalGroup", "Sal_TotalGroupDetail", "Sal_TotalGroupListCust", "Sal_Competitor",
    "Sla_DriverBSHDS", "Sla_Drivers", "Sla_GhafasType", "Sla_GoodRelation", "Sla_GovahiHaml",
    "Sla_KhodroNo", "Sla_KoshtarOjrati2", "Sla_MabdaeDetail", "Sla_MabdaeType", "Sla_MaghsadType",
    "Sla_MahmolehType", "Sla_PackingType", "Sla_PaletNo", "Sla_SabadType", "Sla_TonelNo",
    "Sla_TovzinInDoor", "Sla_TovzinZendeh", "Sla_TovzinInputHDS", "Sla_TovzinInputBYS", "Sla_TovzinInputM",
    "Sla_TovzinMahmolat", "Sla_Orders", "Sla_HavalehMaster", "Sla_HavalehDetail",
    "",
};

}  // namespace

std::size_t TableCatalogueCount() { return kEntries.size(); }

std::string_view TableCatalogueEntry(std::size_t index) { return kEntries.at(index); }

}  // namespace migration
