// avto_contractgen: writes the contract's step not yet shipped from its
// template.
//
//   avto_contractgen sqlite|postgresql TEMPLATE OUTPUT
//
// A template (src/data/contract/<backend>-<n>.sql.in) is the script as it
// will ship, except that a line "{{name}}" stands for a part written here for
// every base table of schema::tables (src/data/schema.cpp) or every list over
// them (its columns as the data module reads them, moduledefs.cpp), for the
// backend named; a line opening with "--!" is a note of the template's own,
// left out.
//
// Shipped steps are files: registries out there were made by them, so their
// text never changes, and src/data/contract/shipped/ keeps each as it was
// written. The generator writes only the step of the current version
// (TDataModule2::contractVersion) while it is not shipped, from the
// description of the tables as they are now. A new per-table piece of SQL
// (a trigger, a function per list) goes into that step:
//   1. write the function that gives the piece for one table and one backend
//      beside its kind (history.cpp, listchanges.cpp, or a file of its own),
//      and the one that writes it for every table with eachTable (for every
//      list with eachList);
//   2. add that one under its name to `blocks` below;
//   3. put "{{its name}}" into the step's template of each backend. A new
//      step: raise TDataModule2::contractVersion and write its two templates.
// When the step ships, its two written scripts (build-tests/src/data/contract/
// <backend>-<n>.sql) are copied into shipped/ and its templates go, and so do
// the parts here that only it used; what is left serves the next step. The
// build refuses a version below contractVersion without its shipped file.
#include "blocks.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

using namespace contractgen;

namespace {

struct Block {
    const char* name;
    std::string (*write)(Backend);
};

const Block blocks[] = {
    {"truncate history", truncateHistory},
    {"replace history", replaceHistory},
    {"unseen list changes", unseenListChanges},
};

std::string expand(std::istream& in, Backend backend)
{
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "--!") == 0)
            continue;
        if (line.size() > 4 && line.compare(0, 2, "{{") == 0 && line.compare(line.size() - 2, 2, "}}") == 0) {
            const std::string name = line.substr(2, line.size() - 4);
            const Block* block = nullptr;
            for (const Block& b : blocks)
                if (name == b.name)
                    block = &b;
            if (!block)
                throw std::runtime_error("no part named " + line);
            out += block->write(backend);
        } else {
            out += line;
            if (!in.eof())
                out += '\n';
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "sqlite") != 0 && std::strcmp(argv[1], "postgresql") != 0)) {
        std::cerr << "usage: avto_contractgen sqlite|postgresql TEMPLATE OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[2]);
        const std::string text = expand(in, std::strcmp(argv[1], "sqlite") == 0 ? Backend::SQLite : Backend::PostgreSQL);
        const std::string temporary = std::string(argv[3]) + ".new";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out || std::rename(temporary.c_str(), argv[3]) != 0)
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::cerr << argv[2] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
