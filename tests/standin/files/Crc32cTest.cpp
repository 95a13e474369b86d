#include "files/Crc32c.h"

#include "FilesTestSupport.h"

#include <string>

namespace standin::files {
namespace {

struct KnownCrc {
    std::string input;
    uint32_t crc;
};

// Check values of CRC-32C (RFC 3720 appendix B.4 and the common check string).
const KnownCrc kKnown[] = {
    {"", 0x00000000},
    {"123456789", 0xE3069283},
    {std::string(32, '\0'), 0x8A9136AA},
    {std::string(32, '\xFF'), 0x62A8AB43},
};

TEST(Crc32c, KnownValuesInBothForms)
{
    for (const KnownCrc& known : kKnown) {
        EXPECT_EQ(crc32c(0, known.input.data(), known.input.size()), known.crc) << known.input.size();
        EXPECT_EQ(crc32cPortable(0, known.input.data(), known.input.size()), known.crc) << known.input.size();
    }
}

TEST(Crc32c, PiecesGiveTheSameAsTheWholeAndBothFormsAgree)
{
    const std::vector<uint8_t> bytes = testing::randomBytes(100003, 7);
    const uint32_t whole = crc32c(0, bytes.data(), bytes.size());
    EXPECT_EQ(crc32cPortable(0, bytes.data(), bytes.size()), whole);
    // Cuts at odd places exercise the byte-wise head and tail of each piece.
    for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{4099}, std::size_t{99999}}) {
        const uint32_t first = crc32c(0, bytes.data(), cut);
        EXPECT_EQ(crc32c(first, bytes.data() + cut, bytes.size() - cut), whole) << cut;
        const uint32_t firstPortable = crc32cPortable(0, bytes.data(), cut);
        EXPECT_EQ(crc32cPortable(firstPortable, bytes.data() + cut, bytes.size() - cut), whole) << cut;
    }
}

}  // namespace
}  // namespace standin::files
