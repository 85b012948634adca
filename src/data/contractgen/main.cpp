// avto_contractgen: writes a contract script from its template.
//
//   avto_contractgen sqlite|postgresql TEMPLATE OUTPUT
//
// A template (src/data/contract/*.sql.in) is the script as it ships, except
// that a line "{{name}}" stands for a part written here for every base table
// of schema::tables (src/data/schema.cpp), every list over them or every
// procedure of the data module (moduledefs.cpp), for the backend named;
// a line opening with "--!" is a note of the template's own, left out.
//
// Shipped steps are history: registries out there were made by them, so the
// text written for them never changes (the test contract_generated compares
// it with the frozen copies in tests/db/fixtures). A new per-table piece of
// SQL (a trigger, a grant per procedure) goes into a new step:
//   1. write the function that gives the piece for one table and one backend
//      beside its kind (tables.cpp, views.cpp, procedures.cpp, tracking.cpp),
//      and the one that writes it for every table with eachTable (for every
//      list with eachList, for every procedure with procedureTables);
//   2. add that one under its name to `blocks` below;
//   3. put "{{its name}}" into the new step's template of each backend
//      (<backend>-<n>.sql.in), add the step to AVTO_CONTRACT_STEPS in
//      src/data/CMakeLists.txt and raise TDataModule2::contractVersion.
// When the step ships, copy its two written scripts into tests/db/fixtures
// as <backend>-v<n>.sql: the comparison takes them up, and from then on the
// functions they use keep writing the same text. The description is the
// tables as they are now: a table or a column added later would change the
// older steps too, and the comparison refuses that; such an addition needs
// the version it came in, for the older steps' parts to pass it by.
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
    {"tables", tables},
    {"views", views},
    {"Del procedures", delProcedures},
    {"InsEdit procedures", insEditProcedures},
    {"tracking", tracking},
    {"delta rows", deltaRows},
    {"tracking of key changes", rekeyedTracking},
    {"gone queries", goneQueries},
    {"revision triggers dropped", revisionTriggersDropped},
    {"notify triggers", notifyTriggers},
    {"history triggers", historyTriggers},
    {"record reads", recordReads},
    {"list changes", listChanges},
    {"list rights", listRights},
    {"procedure rights", procedureRights},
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
