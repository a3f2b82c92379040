// Integer reading: no crash; spaces around never change the result; an accepted
// value reads back the same from its decimal form; the converter refuses
// exactly what the reading rejects.
#include <cstdint>
#include <string>
#include <string_view>

#include "field_conversion.h"
#include "fuzz_check.h"
#include "integer_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> value = tabload::ReadInteger(text);

    FUZZ_CHECK(tabload::ReadInteger("  " + std::string(text) + "  ") == value);
    if (value) FUZZ_CHECK(tabload::ReadInteger(std::to_string(*value)) == value);

    static const tabload::FieldConverter converter{tabload::RegionalSettings{}, 2025};
    try {
        const tabload::ParamValue converted = converter.Convert(text, tabload::TFieldType::ftInteger);
        FUZZ_CHECK(text == tabload::kNullFieldText || (value && converted == tabload::ParamValue(*value)));
    } catch (const tabload::EInvalidInteger&) {
        FUZZ_CHECK(!value);
    }
    return 0;
}
