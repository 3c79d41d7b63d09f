#include <gtest/gtest.h>

#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/tests/model_fixture.h"

namespace {

// The count the first drop and the recording ask for: objects of an
// arrangement only.
TEST_F(SongAndTakeTest, ObjectsAreCountedOnArrangementsOnly) {
    EXPECT_EQ(CountArrangementObjects(nullptr), 0);
    EXPECT_EQ(CountArrangementObjects(song), 0);
    // A sample project's track counts no objects, whatever its count word.
    FirstTrack(take)->si_EntryCount = 2;
    EXPECT_EQ(CountArrangementObjects(take), 0);
    FirstTrack(take)->si_EntryCount = 0;
    PlaceObject(TrackAt(song, 0), take, 0, 100);
    PlaceObject(TrackAt(song, 0), take, 200, 300);
    PlaceObject(TrackAt(song, 3), take, 0, 100);
    EXPECT_EQ(CountArrangementObjects(song), 3);
    const ProjektInfo* constSong = song;
    EXPECT_EQ(CountArrangementObjects(constSong), 3);
}

} // namespace
