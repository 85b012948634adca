#pragma once

#include <QDate>
#include <QString>
#include <vector>

// The records of the sample registry as plain values, made by a fixed-seed
// generator so that every build holds the same registry. References between
// records are indexes into the lists; the database makes the keys.
namespace sample {

struct Model {
    QString name;
    QString year;
    QString bodyType;
};

struct Make {
    QString name;
    QString model;
};

struct Owner {
    QString fio;
    QString address;
    QString telephone;
    QDate registered;
    QDate licenceIssued;
    QString licenceCategory;
};

struct Car {
    QString year;
    QDate registered;
    QString registrationNumber;
    int make;     // index into makes
    QString colour;
    int owner;    // index into owners
};

struct Policy {
    QString company;
    QDate date;
    int car;      // index into cars
};

struct Case {
    QString eventType;
    QDate date;
    int policy;   // index into policies
};

struct Registry {
    std::vector<QString> colours, bodyTypes, eventTypes, companies;
    std::vector<Model> models;
    std::vector<Make> makes;
    std::vector<Owner> owners;
    std::vector<Car> cars;
    std::vector<Policy> policies;
    std::vector<Case> cases;
};

// The letters a registration number is made of: those that Cyrillic and
// Latin share.
inline constexpr char16_t registrationLetters[] = u"АВЕКМНОРСТУХ";

Registry makeRegistry();

} // namespace sample
