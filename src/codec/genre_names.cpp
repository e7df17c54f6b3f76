// The ID3v1 genre names by genre number, and trimField, which cleans the tag's
// fixed-width text fields.
#include <array>
#include <string>

#include "vo/compressed_file.h"

namespace vo {

namespace {

// Genre numbers 0 to 144 in order; the numbers are fixed by the tag format.
constexpr std::array<const char*, 145> genreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer",
    "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin",
    "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening",
    "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Trash Metal"};

}  // namespace

// Looks the number up by position in the table, so 0 gives "Blues" and 17 gives "Rock". A number
// outside the table is not an error: it gives an empty string, which the caller can test for.
std::string genreName(int32_t genre) {
    // The size is cast to a signed type so that the comparison stays signed. The negative test
    // must come before the cast to size_t below, where -1 would turn into a huge index.
    if (genre < 0 || genre >= static_cast<int32_t>(genreNames.size())) return std::string();
    return genreNames[static_cast<size_t>(genre)];
}

// Trims in place, from the end backwards. The buffer must have room for width + 1 bytes, since the
// terminator goes just past the field.
void trimField(char* buffer, int32_t width) {
    buffer[width] = '\0';
    for (int32_t i = width - 1; i >= 0; --i) {
        // Index 0 is cleared only if it is already zero, so a field of nothing but spaces ends as
        // one space.
        const bool blank = buffer[i] == '\0' || (i > 0 && buffer[i] == ' ');
        // Stops at the last character that counts, which keeps inner spaces: with width 5, "A B  "
        // loses indexes 4 and 3 and becomes "A B".
        if (!blank) break;
        buffer[i] = '\0';
    }
}

}  // namespace vo
