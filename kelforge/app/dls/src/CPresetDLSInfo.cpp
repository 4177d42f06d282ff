/*
 * Holds the fixed catalogue of preset DLS banks as a flat table and a list of groups that cut it
 * into consecutive runs. One constructor turns both into a tree of categories, subcategories and
 * entries for display; the other can fill a map from resource id to name id for lookup(). An
 * object therefore serves one of the two uses, not both. The static text() resolves the ids of
 * groups and entries alike and needs no object.
 */
#include "kelforgedls/CPresetDLSInfo.h"

#include <utility>

namespace kel::forge::dls {

namespace {

// The order of the rows carries meaning: the groups below take their entries by position, not by
// number. Sorted by the first column, "Cannon" (65089) would follow "Skateboard Roll" (65088) and
// end up under "Tool". A row added or removed needs the count of its subcategory changed as well.
// The table is filled during program start, so it is meant for use after static initialisation.
const std::vector<PresetDlsEntry> kEntries = {
    // World Instruments
    {62700, 62601, "Baja(Harmonium)"},
    {62701, 62602, "Indian Flute"},
    {62702, 62603, "Santure"},
    {62703, 62604, "Sarangi"},
    {62704, 62605, "Shehnai"},
    {62705, 62606, "Sitar"},
    {62706, 62607, "Snake Charmer"},
    {62707, 62608, "Tabla"},
    {62708, 62609, "Daluo"},
    {62709, 62600, "Dizi"},
    {62710, 62610, "Erhu"},
    {62711, 62611, "Gu Qin"},
    {62712, 62612, "Pipa"},
    {62713, 62613, "Tou qin"},
    {62714, 62614, "Xiao"},
    {62715, 62615, "Yang qin"},
    {62716, 62616, "Zheng"},
    {62717, 62617, "Ajang"},
    {62718, 62618, "Heagum"},
    {62719, 62619, "Janggu"},
    {62720, 62620, "Jing"},
    {62721, 62621, "Kayagum"},
    {62722, 62622, "Kengari"},
    {62723, 62623, "Pook"},
    {62724, 62624, "Teagum"},
    {62725, 62625, "Berimbau"},
    {62726, 62626, "Caxixi"},
    {62727, 62627, "Charango"},
    {62728, 62628, "Banjo2"},
    {62729, 62629, "Bandolim"},
    {62730, 62630, "Quena"},
    {62731, 62631, "Zampona"},
    // Game Sounds
    {65006, 62632, "Beast Hiss"},
    {65007, 62633, "Bird Chirp"},
    {65008, 62634, "Dog Bark"},
    {65009, 62635, "Wolf Howl"},
    {65010, 62636, "Cricket"},
    {65011, 62637, "Horse Walk"},
    {65012, 62638, "Cat Meow"},
    {65013, 62639, "Horse Gallop"},
    {65014, 62640, "Yip!"},
    {65015, 62641, "1up"},
    {65016, 62642, "8 Bit"},
    {65017, 62643, "Alien Scan"},
    {65018, 62644, "Drop"},
    {65019, 62645, "Elastic"},
    {65020, 62646, "Ice Flip"},
    {65021, 62647, "Indicator Correct"},
    {65022, 62648, "Indicator Wrong"},
    {65023, 62649, "Jump Up"},
    {65024, 62650, "Power Down 1"},
    {65025, 62651, "Power Down 2"},
    {65026, 62652, "Power up 1"},
    {65027, 62653, "Power up 2"},
    {65028, 62654, "Puzzle Ping"},
    {65029, 62655, "Robot Speak"},
    {65030, 62656, "Space Alarm"},
    {65031, 62657, "Space Ball"},
    {65032, 62658, "Tractor Beam"},
    {65033, 62659, "Transporter"},
    {65034, 62660, "Warp Core"},
    {65035, 62661, "Cards Shuffle Loop"},
    {65036, 62662, "Coins Jackpot"},
    {65037, 62663, "Coins Jingle"},
    {65038, 62664, "Dice Roll"},
    {65039, 62665, "Dice Shake"},
    {65040, 62666, "Door Creak"},
    {65041, 62667, "Shut"},
    {65042, 62668, "Crackling"},
    {65043, 62669, "Match"},
    {65044, 62670, "Buzz"},
    {65045, 62671, "Hum"},
    {65046, 62672, "Noise"},
    {65047, 62673, "Radar Blips"},
    {65048, 62674, "Rattle"},
    {65049, 62675, "Sonar Ping"},
    {65050, 62676, "White Noise"},
    {65051, 62677, "Broken Glass"},
    {65052, 62678, "Crunch"},
    {65053, 62679, "Footstep Grass"},
    {65054, 62680, "Footstep Wood"},
    {65055, 62681, "Footstep"},
    {65056, 62682, "Kick"},
    {65057, 62683, "Knock"},
    {65058, 62684, "Ah Ha"},
    {65059, 62685, "Argh Male"},
    {65060, 62686, "Dramatic Death"},
    {65061, 62687, "Evil Laugh"},
    {65062, 62688, "Female Breath In"},
    {65063, 62689, "Female Hah 1"},
    {65064, 62690, "Female Huh!"},
    {65065, 62691, "Female Scream"},
    {65066, 62692, "Inhale Male"},
    {65067, 62693, "Oh"},
    {65068, 62694, "Ungh 1"},
    {65069, 62695, "Ungh 2"},
    {65070, 62696, "Punch"},
    {65071, 62697, "Slap"},
    {65072, 62698, "Stab"},
    {65073, 2464, "Ball and Paddle"},
    {65074, 2465, "Ball Bounce"},
    {65075, 2466, "Basketball Score"},
    {65076, 2467, "Basketball"},
    {65077, 2468, "Bowling Ball"},
    {65078, 2469, "Bowling Pin"},
    {65079, 2470, "Bowling Strike"},
    {65080, 2471, "Boxing Bell"},
    {65081, 2472, "Buzzer"},
    {65082, 2473, "Fishing Reel"},
    {65083, 2474, "Golf Putt"},
    {65084, 2475, "Golf Sink"},
    {65085, 2476, "Golf Swing"},
    {65086, 2477, "Referee Whistle"},
    {65087, 2478, "Skateboard Hit"},
    {65088, 2479, "Skateboard Roll"},
    {65110, 2501, "Chainsaw"},
    {65111, 2502, "Drill"},
    {65112, 2503, "Gear"},
    {65113, 2504, "Hammer"},
    {65114, 2505, "Hand Saw"},
    {65115, 2506, "Brake Squeal"},
    {65116, 2507, "Car Horn"},
    {65117, 2508, "Gear Shift"},
    {65118, 2509, "Helicopter"},
    {65119, 2510, "Ignition"},
    {65120, 2511, "Jet Engine"},
    {65121, 2512, "Motor Boat"},
    {65122, 2513, "Passing Fast"},
    {65123, 2514, "Truck Horn"},
    {65124, 2515, "Bubbles"},
    {65125, 2516, "Drips"},
    {65126, 2517, "Ocean Waves"},
    {65127, 2518, "Stream"},
    {65089, 2480, "Cannon"},
    {65090, 2481, "Explosion"},
    {65091, 2482, "Fireball"},
    {65092, 2483, "Flamethrower"},
    {65093, 2484, "Gun Reload"},
    {65094, 2485, "Gunshot"},
    {65095, 2486, "Knife Throw"},
    {65096, 2487, "Laser 1"},
    {65097, 2488, "Laser 2"},
    {65098, 2489, "Machine Gun"},
    {65099, 2490, "Missile"},
    {65100, 2491, "Phaser 1"},
    {65101, 2492, "Phaser 2"},
    {65102, 2493, "Revolver Turn"},
    {65103, 2494, "Revolver"},
    {65104, 2495, "Ricochet"},
    {65105, 2496, "Rifle"},
    {65106, 2497, "Sword Clang"},
    {65107, 2498, "Sword Clink"},
    {65108, 2499, "Sword Whoosh"},
    {65109, 2500, "Whip Crack"},
    {65128, 2519, "Lightning"},
    {65129, 2520, "Rain"},
    {65130, 2521, "Wind Howl"},
};

// A run of consecutive rows in kEntries. It stores only the length, because the start follows from
// the lengths of all the runs before it.
struct Subcategory {
    std::uint32_t nameId;
    std::size_t entries;
};

// A top-level group, which holds subcategories but no entries of its own. Its share of the table
// is the sum of their counts: World Instruments takes 8 + 9 + 8 + 7 = 32 rows, from
// "Baja(Harmonium)" to "Zampona", and Game Sounds the 125 after them.
struct Category {
    std::uint32_t nameId;
    std::vector<Subcategory> subcategories;
};

// The groups in the tree's order; their entries follow one another in kEntries.
const std::vector<Category> kCategories = {
    {65131, {{65132, 8}, {65133, 9}, {65134, 8}, {65135, 7}}},
    {65136,
     {{65137, 9},
      {65138, 20},
      {65139, 5},
      {65140, 2},
      {65141, 2},
      {65142, 7},
      {65143, 22},
      {65144, 16},
      {65145, 5},
      {65146, 9},
      {65147, 4},
      {65148, 21},
      {65149, 3}}},
};

// Captions of the root and the groups. As a static inside the function, the map is built at the
// first call and lives on to the end of the program, so references to its strings stay valid.
const std::map<std::uint32_t, std::string>& groupNames() {
    static const std::map<std::uint32_t, std::string> names = {
        {text::kPresetDlsFiles, "Preset DLS Files"},
        {65131, "World Instruments"},
        {65132, "Indian"},
        {65133, "Chinese"},
        {65134, "Korean"},
        {65135, "Latin America"},
        {65136, "Game Sounds"},
        {65137, "Animal"},
        {65138, "Arcade"},
        {65139, "Casino"},
        {65140, "Door"},
        {65141, "Fire"},
        {65142, "Machine"},
        {65143, "People"},
        {65144, "Sports"},
        {65145, "Tool"},
        {65146, "Vehicle"},
        {65147, "Water"},
        {65148, "Weapon"},
        {65149, "Weather"},
    };
    return names;
}

// Empties the tree below the node by recursion; the node itself belongs to the caller and is left
// without children.
void destroy(PresetDlsNode& node) {
    // Last to first, each node's children before itself.
    while (!node.children.empty()) {
        destroy(*node.children.back());
        node.children.pop_back();
    }
}

}  // namespace

// Builds the tree and leaves the name map empty, so lookup() finds nothing on such an object. The
// id -1 marks the root and the groups, which have no bank; code that walks the tree tells them
// from entries by it.
CPresetDLSInfo::CPresetDLSInfo() : m_root(text(text::kPresetDlsFiles), -1) {
    // A single iterator runs through all the groups and is not reset between them. The first
    // subcategory takes rows 0 to 7, the second starts at row 8, "Daluo". Nothing checks for the
    // end of the table, so the counts must not add up to more than its 157 rows.
    auto next = kEntries.begin();
    for (const Category& category : kCategories) {
        auto& categoryNode =
            *m_root.children.emplace_back(std::make_unique<PresetDlsNode>(text(category.nameId), -1));
        for (const Subcategory& sub : category.subcategories) {
            auto& subNode =
                *categoryNode.children.emplace_back(std::make_unique<PresetDlsNode>(text(sub.nameId), -1));
            for (std::size_t i = 0; i < sub.entries; ++i, ++next)
                subNode.children.push_back(std::make_unique<PresetDlsNode>(next->name, next->resourceId));
        }
    }
}

// Leaves the tree at its bare root. With false the map stays empty too, and lookup() fails for
// every id.
CPresetDLSInfo::CPresetDLSInfo(bool withNames) : m_root(text(text::kPresetDlsFiles), -1) {
    // emplace() keeps what is there, so the first row would win if a resource id occurred twice.
    if (withNames)
        for (const PresetDlsEntry& entry : kEntries) m_names.emplace(entry.resourceId, entry.nameId);
}

// Takes the tree down in a set order, before the members are destroyed.
CPresetDLSInfo::~CPresetDLSInfo() {
    destroy(m_root);
}

// Appends the name to the string instead of replacing it: one that holds "Bank " ends as "Bank
// Sitar". With an unknown id it returns false and leaves the string as it was.
bool CPresetDLSInfo::lookup(std::int32_t resourceId, std::string& name) const {
    const auto found = m_names.find(resourceId);
    if (found == m_names.end()) return false;
    name += text(found->second);
    return true;
}

// The rows in table order, without their grouping.
const std::vector<PresetDlsEntry>& CPresetDLSInfo::entries() {
    return kEntries;
}

// Looks among the group captions first and then among the entries' names. An unknown id gives a
// reference to an empty string, never a dangling one, since all three sources are static.
const std::string& CPresetDLSInfo::text(std::uint32_t id) {
    static const std::string kNone;
    if (const auto found = groupNames().find(id); found != groupNames().end()) return found->second;
    // Built once, at the first id that is not a group's, so that later calls need not search the
    // table row by row.
    static const std::map<std::uint32_t, std::string> entryNames = [] {
        std::map<std::uint32_t, std::string> names;
        for (const PresetDlsEntry& entry : kEntries) names.emplace(entry.nameId, entry.name);
        return names;
    }();
    const auto found = entryNames.find(id);
    return found == entryNames.end() ? kNone : found->second;
}

}  // namespace kel::forge::dls
