#include "imaging/MCPalette.h"

#include <utility>

MCPalette::MCPalette(std::vector<std::uint8_t> bytes)
    : table_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes)))
{
}

const std::vector<std::uint8_t>& MCPalette::Bytes() const
{
    static const std::vector<std::uint8_t> none;
    return table_ ? *table_ : none;
}

std::vector<std::uint8_t>& MCPalette::Edit()
{
    // A holder that is the table's only one writes in place; the count cannot rise meanwhile,
    // since only a copy of this holder could share it.
    if (!table_)
        table_ = std::make_shared<std::vector<std::uint8_t>>();
    else if (table_.use_count() != 1)
        table_ = std::make_shared<std::vector<std::uint8_t>>(*table_);
    return *table_;
}

void MCPalette::assign(std::size_t count, std::uint8_t value)
{
    table_ = std::make_shared<std::vector<std::uint8_t>>(count, value);
}
