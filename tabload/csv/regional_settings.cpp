#include "regional_settings.h"

namespace tabload {

DateOrder RegionalSettings::ShortDateOrder() const noexcept {
    for (const char c : shortDateFormat) {
        switch (c) {
        case 'd': case 'D': return DateOrder::DayMonthYear;
        case 'm': case 'M': return DateOrder::MonthDayYear;
        case 'y': case 'Y': case 'e': case 'E': return DateOrder::YearMonthDay;
        default: break;
        }
    }
    return DateOrder::MonthDayYear;
}

}  // namespace tabload
