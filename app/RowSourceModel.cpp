#include "app/RowSourceModel.h"

namespace app {

RowSourceModel::RowSourceModel(QObject* parent) : QAbstractTableModel(parent) {}

void RowSourceModel::SetSource(GridRowSource* source)
{
    beginResetModel();
    source_ = source;
    if (source_ != nullptr)
        source_->Reread();
    endResetModel();
}

void RowSourceModel::Refresh()
{
    // The shape may change with every statement, so the whole model is reset.
    beginResetModel();
    if (source_ != nullptr)
        source_->Reread();
    endResetModel();
}

int RowSourceModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || source_ == nullptr || !source_->IsOpen())
        return 0;
    return static_cast<int>(source_->RowCount());
}

int RowSourceModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || source_ == nullptr || !source_->IsOpen())
        return 0;
    return static_cast<int>(source_->FieldCount());
}

QVariant RowSourceModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return QString::fromStdString(
        source_->CellText(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column())));
}

QVariant RowSourceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromStdString(source_->FieldName(static_cast<std::size_t>(section)));
}

Qt::ItemFlags RowSourceModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace app
