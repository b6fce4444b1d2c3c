/*
 * Holds one PortReading per port, in arrival order, and serves them as a ten-column table with no
 * child rows. put either overwrites the row whose port matches or appends one, each with the model
 * signals a view needs, and clear resets the whole table. data answers two roles. The display role
 * gives text. kSortRole gives numbers for the address and port columns, so a sorting proxy orders
 * them by value; the text columns give the same text under both roles.
 */
#include "ui/DeviceListModel.h"

#include "link/Protocol.h"

namespace vantor {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// An address in the order of its parts, so that 10.0.0.9 comes before 10.0.0.10.
qulonglong AddressOrder(uint32_t value) {
    // The low byte becomes the most significant. A value whose bytes from low to high are 10,0,0,9
    // orders as 0x0A000009, just below 0x0A00000A for one ending in 10.
    return (static_cast<qulonglong>(value & 0xff) << 24) | (static_cast<qulonglong>((value >> 8) & 0xff) << 16) |
           (static_cast<qulonglong>((value >> 16) & 0xff) << 8) | ((value >> 24) & 0xff);
}

} // namespace

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractTableModel(parent) {}

void DeviceListModel::put(const PortReading& reading) {
    // Ports are matched by name with a linear scan, so put never adds a second row for one port. A
    // repeat replaces the whole row and tells views that every column changed.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].port == reading.port) {
            rows_[row] = reading;
            const int at = static_cast<int>(row);
            emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
            return;
        }
    }
    const int at = static_cast<int>(rows_.size());
    // The begin and end calls must surround the push_back so that attached views and proxies see
    // the row arrive.
    beginInsertRows({}, at, at);
    rows_.push_back(reading);
    endInsertRows();
}

void DeviceListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != kSortRole))
        return {};
    const PortReading& row = reading(index.row());
    const bool sorting = role == kSortRole;
    const std::optional<DeviceConfig>& config = row.config;
    switch (index.column()) {
    case PortColumn:
        return Text(row.port);
    case StateColumn:
        return Text(PortAnswerText(row));
    case SerialColumn:
        return row.chip ? Text(row.chip->serial) : QString();
    case FirmwareColumn:
        return row.chip ? Text(row.chip->firmware) : QString();
    case HardwareColumn:
        return row.chip ? Text(row.chip->hardware) : QString();
    case DeviceAddressColumn:
    case NetmaskColumn:
    case AmpAddressColumn: {
        // Rows without a configuration sort as 0, and every real address sorts as its order plus
        // 1. Even a value of 0 orders as 1, so it lands after them.
        if (!config)
            return sorting ? QVariant(qulonglong{0}) : QVariant(QString());
        const uint32_t value = index.column() == DeviceAddressColumn ? config->deviceIp
                               : index.column() == NetmaskColumn     ? config->netmask
                                                                     : config->ampIp;
        // Rows without a value sort before every address.
        return sorting ? QVariant(AddressOrder(value) + 1) : QVariant(Text(Ipv4Text(value)));
    }
    case AmpPortColumn:
        if (!config)
            return sorting ? QVariant(qlonglong{-1}) : QVariant(QString());
        return sorting ? QVariant(qlonglong{config->ampPort}) : QVariant(QString::number(config->ampPort));
    case LoadingModeColumn:
        return config ? Text(LoadingModeName(config->loadingMode)) : QString();
    default:
        return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // One title per Column entry, in enum order; the array size ties the list to ColumnCount.
    static const char* const kTitles[ColumnCount] = {
        "Port",           "State",          "Serial",  "Firmware",
        "Hardware",       "Device address", "Netmask", "Amplifier address",
        "Amplifier port", "Loading mode",
    };
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

} // namespace vantor
