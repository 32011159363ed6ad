// The tool ships as one executable that loads no shared library.
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <string>

#include "tempdir.h"

namespace {

TEST(StaticExecutable, HasNoInterpreterAndNeedsNoLibrary)
{
    std::string elf = readFile(VELLICOR_BIN);
    ASSERT_GE(elf.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    // The headers are copied out because the string's bytes need not be aligned for these
    // structures, here and in the loops below.
    std::memcpy(&eh, elf.data(), sizeof eh);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(eh.e_ident), 4), std::string(ELFMAG, 4));
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    for (int i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, elf.data() + eh.e_phoff + static_cast<size_t>(i) * eh.e_phentsize, sizeof ph);
        EXPECT_NE(ph.p_type, static_cast<Elf64_Word>(PT_INTERP)) << "has a program interpreter";
        if (ph.p_type != PT_DYNAMIC)
            continue;
        // A dynamic section alone is no failure, since a static position-independent executable
        // has one too; what counts is an entry naming a library. The table ends at DT_NULL, and
        // the segment's size in the file bounds the walk without it.
        for (size_t off = ph.p_offset; off + sizeof(Elf64_Dyn) <= ph.p_offset + ph.p_filesz; off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn dyn;
            std::memcpy(&dyn, elf.data() + off, sizeof dyn);
            EXPECT_NE(dyn.d_tag, DT_NEEDED) << "needs a shared library";
            if (dyn.d_tag == DT_NULL)
                break;
        }
    }
}

} // namespace
