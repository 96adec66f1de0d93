// MakeBlockImage.cpp -- writes the block window's test image (BlocksFixture.h)
// to the path given, for the test that drives the real program on a
// display, and the first bytes of one block's contents to a second path
// when asked: make_block_image IMAGE [N FILE].

#include "BlocksFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

bool Write(const char* path, const massiv& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "make_block_image IMAGE [N FILE]\n");
        return 2;
    }
    if (!Write(argv[1], blocksfixture::GameImage()))
        return 1;
    if (argc == 4 && !Write(argv[3], blocksfixture::Contents(std::atoi(argv[2]))))
        return 1;
    return 0;
}
