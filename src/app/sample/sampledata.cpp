/*
 * Makes a whole registry in memory from one seeded number engine. makeRegistry copies the fixed
 * lists, then draws owners, cars, policies and cases in that order, because each later list takes
 * its dates and indexes from the one before. One Draw passes by reference through the helpers, so
 * a result depends on how many numbers were drawn earlier: a draw added, dropped or moved, or a
 * list lengthened, changes the records that follow.
 */
#include "sampledata.h"

#include <QSet>
#include <algorithm>
#include <random>

namespace sample {

namespace {

// std::mt19937's sequence is fixed by the standard, unlike the distributions'
// results, so numbers are drawn from the engine directly.
class Draw {
public:
    explicit Draw(unsigned seed) : engine(seed) {}
    // Takes the remainder, so the result runs from 0 to n - 1: an engine value of 1234 with n = 10
    // gives 4. n must be at least 1, as a remainder by zero is undefined.
    int below(int n) { return int(engine() % unsigned(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty. An entry written several times is picked that much more often.
    template <typename T> const T& pick(const std::vector<T>& list) { return list[below(int(list.size()))]; }
    // Both days can come out. With first equal to last it is below(1), which yields first; a last
    // day before first breaks the precondition of below, so callers order or cap their ranges.
    QDate dayBetween(QDate first, QDate last) { return first.addDays(below(int(first.daysTo(last)) + 1)); }
    QString digits(int count)
    {
        QString s;
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + below(10));
        return s;
    }

private:
    std::mt19937 engine;
};

constexpr unsigned seed = 1969;
const QDate lastDay(2024, 12, 20);
constexpr int ownerCount = 36;
constexpr int secondCarPercent = 33;
constexpr int renewalPercent = 35;
constexpr int casePercent = 28;

const std::vector<QString> colours = {"Белый", "Черный", "Серебристый", "Красный", "Синий",
                                      "Серый", "Зеленый", "Бежевый", "Вишневый"};
const std::vector<QString> bodyTypes = {"Седан", "Хэтчбек", "Универсал", "Внедорожник", "Минивэн",
                                        "Лифтбек", "Фургон"};
// makeRegistry gives the first entry extra weight through front(): 55 percent directly plus a
// sixth of the other 45, so 62.5 percent in all. Reordering the list changes which type is common.
const std::vector<QString> eventTypes = {"ДТП", "Угон", "Пожар", "Стихийное бедствие",
                                         "Повреждение стекла", "Противоправные действия"};
const std::vector<QString> companies = {"Верхневолжская страховая", "Тверь-Гарант", "Северный щит",
                                        "Надёжный полис", "Селигер-Страхование"};

// A bodyType has to match an entry of bodyTypes letter for letter, and names must not repeat,
// since makes and the database writer find a model by its name.
const std::vector<Model> models = {
    {"Веста", "2015", "Седан"},       {"Гранта", "2011", "Седан"},
    {"Нива Легенд", "1977", "Внедорожник"}, {"Ларгус", "2012", "Универсал"},
    {"Солярис", "2010", "Седан"},     {"Крета", "2015", "Внедорожник"},
    {"Рио", "2011", "Седан"},         {"Спортейдж", "1993", "Внедорожник"},
    {"Поло", "2010", "Седан"},        {"Октавия", "1996", "Лифтбек"},
    {"Рапид", "2012", "Лифтбек"},     {"Камри", "1982", "Седан"},
    {"РАВ4", "1994", "Внедорожник"},  {"Логан", "2004", "Седан"},
    {"Дастер", "2010", "Внедорожник"}, {"Икс-Трейл", "2000", "Внедорожник"},
    {"Соболь", "1998", "Фургон"},     {"Калина", "2004", "Хэтчбек"},
};
const std::vector<Make> makes = {
    {"Лада", "Веста"},   {"Лада", "Гранта"},       {"Лада", "Нива Легенд"}, {"Лада", "Ларгус"},
    {"Лада", "Калина"},  {"Хендай", "Солярис"},    {"Хендай", "Крета"},     {"Киа", "Рио"},
    {"Киа", "Спортейдж"}, {"Фольксваген", "Поло"}, {"Шкода", "Октавия"},    {"Шкода", "Рапид"},
    {"Тойота", "Камри"}, {"Тойота", "РАВ4"},       {"Рено", "Логан"},       {"Рено", "Дастер"},
    {"Ниссан", "Икс-Трейл"}, {"ГАЗ", "Соболь"},
};

const std::vector<QString> surnames = {
    "Иванов", "Смирнов", "Кузнецов", "Попов", "Васильев", "Петров", "Соколов", "Михайлов",
    "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов", "Егоров",
    "Павлов", "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин",
    "Захаров", "Зайцев", "Соловьёв", "Борисов", "Яковлев", "Григорьев", "Романов", "Воробьёв",
    "Сергеев", "Кудрявцев", "Белоусов", "Тихомиров", "Крылов", "Жуковский", "Ковалевский"};
const std::vector<QString> menNames = {"Александр", "Сергей", "Дмитрий", "Андрей", "Алексей", "Михаил",
                                       "Николай", "Владимир", "Игорь", "Павел", "Евгений", "Виктор"};
const std::vector<QString> womenNames = {"Елена", "Ольга", "Наталья", "Татьяна", "Ирина", "Анна",
                                         "Мария", "Светлана", "Екатерина", "Юлия", "Галина", "Людмила"};
// A father's name as a son's and as a daughter's patronymic.
const std::vector<std::pair<QString, QString>> patronymics = {
    {"Александрович", "Александровна"}, {"Сергеевич", "Сергеевна"}, {"Дмитриевич", "Дмитриевна"},
    {"Андреевич", "Андреевна"},         {"Алексеевич", "Алексеевна"}, {"Михайлович", "Михайловна"},
    {"Николаевич", "Николаевна"},       {"Владимирович", "Владимировна"}, {"Игоревич", "Игоревна"},
    {"Павлович", "Павловна"},           {"Викторович", "Викторовна"}, {"Петрович", "Петровна"}};

const std::vector<QString> towns = {"Тверь", "Тверь", "Тверь", "Ржев", "Кимры", "Торжок",
                                    "Конаково", "Бологое", "Осташков", "Бежецк"};
const std::vector<QString> streets = {"Советская", "Ленина", "Мира", "Садовая", "Школьная",
                                      "Октябрьская", "Первомайская", "Молодёжная", "Заводская",
                                      "Набережная", "Тверская", "Лесная"};
const std::vector<QString> licenceCategories = {"B", "B", "B", "B", "BC", "AB", "BCE"};
// Most cars carry the region's own code; some came from the capitals.
const std::vector<QString> regions = {"69", "69", "69", "69", "69", "69", "169", "77", "50", "78"};

QString womanSurname(const QString& man)
{
    // Иванов takes the plain ending and becomes Иванова; Жуковский loses its last two letters and
    // becomes Жуковская.
    if (man.endsWith(u"ский"))
        return man.chopped(2) + QStringLiteral("ая");
    return man + QChar(u'а');
}

Owner makeOwner(Draw& draw, const QString& fio)
{
    Owner o;
    o.fio = fio;
    o.address = QStringLiteral("г. %1, ул. %2, д. %3").arg(draw.pick(towns), draw.pick(streets)).arg(draw.between(1, 120));
    if (draw.chance(60))
        o.address += QStringLiteral(", кв. %1").arg(draw.between(1, 150));
    o.telephone = QStringLiteral("+7 9%1 %2-%3-%4").arg(draw.digits(2), draw.digits(3), draw.digits(2), draw.digits(2));
    // Drawn before the licence date, whose range ends 30 days earlier. Even the first possible
    // registration, 10 January 2012, leaves that range far from empty.
    o.registered = draw.dayBetween(QDate(2012, 1, 10), QDate(2024, 10, 31));
    o.licenceIssued = draw.dayBetween(QDate(1994, 6, 1), o.registered.addDays(-30));
    o.licenceCategory = draw.pick(licenceCategories);
    return o;
}

QString fullName(Draw& draw)
{
    const bool woman = draw.chance(45);
    const QString& surname = draw.pick(surnames);
    const auto& patronymic = draw.pick(patronymics);
    return woman ? QStringLiteral("%1 %2 %3").arg(womanSurname(surname), draw.pick(womenNames), patronymic.second)
                 : QStringLiteral("%1 %2 %3").arg(surname, draw.pick(menNames), patronymic.first);
}

QString registrationNumber(Draw& draw)
{
    // fromUtf16 stops at the terminating null, so letters.size() counts 12 letters and not the
    // array's 13 elements.
    const QString letters = QString::fromUtf16(registrationLetters);
    auto letter = [&] { return letters[draw.below(int(letters.size()))]; };
    QString number = QString::number(draw.between(1, 999)).rightJustified(3, u'0');
    return QString(letter()) + number + letter() + letter() + draw.pick(regions);
}

} // namespace

Registry makeRegistry()
{
    Draw draw(seed);
    // Filled by position. The first four members have the same type, so a swapped pair would
    // compile and silently exchange lists.
    Registry r{colours, bodyTypes, eventTypes, companies, models, makes, {}, {}, {}, {}};

    QSet<QString> names;
    // Counts accepted owners, so a repeated name costs another draw, not an owner. Names must
    // differ because the database writer finds an owner's key by full name alone.
    while (int(r.owners.size()) < ownerCount) {
        const QString fio = fullName(draw);
        if (!names.contains(fio)) {
            names.insert(fio);
            r.owners.push_back(makeOwner(draw, fio));
        }
    }

    // Shared by all owners' cars, since a car's key is later looked up by its number alone.
    QSet<QString> numbers;
    for (int owner = 0; owner < int(r.owners.size()); ++owner) {
        const int cars = draw.chance(secondCarPercent) ? 2 : 1;
        for (int i = 0; i < cars; ++i) {
            Car c;
            c.make = draw.below(int(r.makes.size()));
            // A car is registered to its owner after the owner was, and is at most twelve years old then.
            const QDate since = r.owners[owner].registered;
            // The cap cannot fall before since, as no owner is registered after 31 October 2024.
            // An owner of 10 May 2023 gets a range up to 30 November 2024 instead of 10 May 2026.
            c.registered = draw.dayBetween(since, std::min(since.addYears(3), QDate(2024, 11, 30)));
            // A car registered in 2012 is of 2006 to 2012, as the floor of 2006 beats 2000; one
            // registered in 2022 is of 2010 to 2022.
            c.year = QString::number(draw.between(std::max(2006, c.registered.year() - 12), c.registered.year()));
            do
                c.registrationNumber = registrationNumber(draw);
            while (numbers.contains(c.registrationNumber));
            numbers.insert(c.registrationNumber);
            c.colour = draw.pick(r.colours);
            c.owner = owner;
            r.cars.push_back(c);
        }
    }

    for (int car = 0; car < int(r.cars.size()); ++car) {
        const QDate first = draw.dayBetween(r.cars[car].registered, std::min(r.cars[car].registered.addDays(20), lastDay));
        r.policies.push_back({draw.pick(r.companies), first, car});
        const QDate renewal = first.addYears(1);
        // A renewal is dated a year after the first policy, so the two policies of one car never
        // share a date, and number and date together identify a policy. The chance is drawn only
        // when the renewal date is in range.
        if (renewal <= lastDay && draw.chance(renewalPercent))
            r.policies.push_back({draw.pick(r.companies), renewal, car});
    }

    // The policy window opens on the earliest policy: a first look shows it with cases.
    int earliest = 0;
    for (int policy = 1; policy < int(r.policies.size()); ++policy)
        if (r.policies[policy].date < r.policies[earliest].date)
            earliest = policy;
    for (int policy = 0; policy < int(r.policies.size()); ++policy) {
        // The chance is drawn first, even for the earliest policy, which passes whatever the draw
        // says.
        if (!draw.chance(casePercent) && policy != earliest)
            continue;
        const QDate from = r.policies[policy].date.addDays(7);
        if (from > lastDay)
            continue;
        const int cases = draw.chance(20) || policy == earliest ? 2 : 1;
        for (int i = 0; i < cases; ++i) {
            // Collisions are the common case.
            const QString& type = draw.chance(55) ? r.eventTypes.front() : draw.pick(r.eventTypes);
            // At most 7 + 350 = 357 days after the policy's date, so a case stays within the
            // policy's first year.
            r.cases.push_back({type, draw.dayBetween(from, std::min(from.addDays(350), lastDay)), policy});
        }
    }
    return r;
}

} // namespace sample
