// The reader under the record source: moves, and the file held by a writer.
#include "csv_line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "errors.h"
#include "other_writer.h"
#include "temp_dir.h"

namespace tabload {
namespace {

using test::HeldForWriting;
using test::TempDir;
using test::WriterCouldOpen;

TEST(ReaderMove, MovedReaderGoesOnWhereTheOtherStopped) {
    TempDir dir;
    const std::string path = dir.Write("m.csv", "one\n\"two\nlines\"\nthree\n");
    CsvLineReader first(path, 2);
    std::string record;
    first.ReadRecord(record);

    CsvLineReader second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.ReadRecord(record), 2);
    EXPECT_EQ(record, "\"two\nlines\"");

    CsvLineReader third;
    third = std::move(second);
    EXPECT_EQ(third.ReadRecord(record), 1);
    EXPECT_EQ(record, "three");
    EXPECT_EQ(third.LinesTaken(), 4);
    EXPECT_TRUE(third.AtEnd());
}

TEST(ReaderOpen, FileHeldOpenForWritingByAnotherProgramIsRefused) {
    TempDir dir;
    const std::string path = dir.Write("busy.csv", "a\n");
    const HeldForWriting writer(path);
    CsvLineReader reader;
    try {
        reader.Open(path);
        FAIL() << "opened " << path;
    } catch (const EInOutError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Cannot open file \"" + path + "\": another program holds it open for writing"),
                  std::string::npos)
            << message;
    }
    EXPECT_FALSE(reader.IsOpen());
}

TEST(ReaderHold, KeepsWritersOutUntilClosedButLetsReadersIn) {
    TempDir dir;
    const std::string path = dir.Write("in.csv", "a\n");
    {
        CsvLineReader reader(path);
        EXPECT_FALSE(WriterCouldOpen(path));
        CsvLineReader secondReader(path);
        EXPECT_TRUE(secondReader.IsOpen());
        reader.Close();
        EXPECT_FALSE(WriterCouldOpen(path));  // the second reader still holds it
    }
    EXPECT_TRUE(WriterCouldOpen(path));
}

}  // namespace
}  // namespace tabload
