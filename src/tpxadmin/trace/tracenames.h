// The names a board trace line is decoded with. Each table is indexed by the code in the
// line (a dense table: position = code, "" where a code in range has no name) or lists the
// codes it knows (a sparse table: a code not listed is outside the table). A code outside a
// table gives no description; a code inside it with an empty name still does.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tpx::admin::trace_names {

// One entry of a sparse table; a one-byte code covers 0 to 255, every value a two-digit hex field
// can hold.
struct CodeName {
    std::uint8_t code;
    std::string_view name;
};

// The name of `code` in a sparse table; nullptr when the table does not list it.
constexpr const std::string_view* find(const auto& table, unsigned code) {
    // `table` may be any array of CodeName. The scan is linear and returns the first entry with
    // the code, pointing into the table's static storage, so the pointer stays valid. Example:
    // find(kMisbEvents, 17) gives "Alarm", while find(kMisbEvents, 16) gives nullptr.
    for (const CodeName& e : table)
        if (e.code == code) return &e.name;
    // nullptr, not an empty name, means "not listed". command() drops both, but event() and the
    // ISDN lookup still give text for an empty name, such as " < ISDN:" for type 224.
    return nullptr;
}

// Commands to a board ("-" lines), by board group; kCommonCommands go to every board.
inline constexpr auto kCommonCommands = std::to_array<CodeName>({
    {192, "Conn-Dev"}, {193, "DisConn-Dev"}, {197, "ToneRing"}});
// The MISB reuses codes 48 and 49, which on a line board are Seize and Release; the board's group
// picks the table, so the same code gets different names.
inline constexpr auto kMisbCommands = std::to_array<CodeName>({{48, "Enable-Rcvr"}, {49, "Disable-Rcvr"}});
// Station commands go to the ETIB, DTIB and SLIB (board types 3 to 5) alike, after kCommonCommands
// has been searched.
inline constexpr auto kStationCommands = std::to_array<CodeName>({
    {78, "LED"}, {79, "LCD"}, {144, "DKTspecial"}, {198, "Confirm-tone"}});
// Every type 7 board shares this table whatever its kind, because the decoder groups boards by
// type alone.
inline constexpr auto kLineCommands = std::to_array<CodeName>({
    {48, "Seize"}, {49, "Release"}, {50, "Answer"}, {51, "Flash"},
    {52, "Digit"}, {54, "Loop"}, {63, "LoopBack"}, {72, "CPTU"}});
// Codes 128 to 132 lie outside the prompt range 17 to 64, so a named DVIB command is never taken
// for a prompt.
inline constexpr auto kDvibCommands = std::to_array<CodeName>({
    {128, "Start-Rec"}, {129, "Stop-Rec"}, {130, "Start-Play"}, {131, "Stop-Play"}, {132, "Endless-Play"}});
// DVIB commands 17 to 64 play a prompt.
inline constexpr unsigned kFirstPrompt = 17, kLastPrompt = 64;
// One name for every prompt; the prompt's number is not shown. Example: DVIB command 0x20 (32)
// gives " < Play-Prompt".
inline constexpr std::string_view kPlayPrompt = "Play-Prompt";

// ISDN message types (message code 0xFE or 0xFF); 224 is known but has no name.
inline constexpr auto kIsdnTypes = std::to_array<CodeName>({
    {208, "Alerting"}, {209, "Call-proceeding"}, {210, "Connect"}, {211, "Connect-Ack"},
    {212, "Progress"}, {213, "Setup"}, {214, "Setup-Ack"}, {221, "User-Info"},
    {222, "Disconnect"}, {223, "Release"}, {224, ""}});

// Events from station boards (ETIB, DTIB, SLIB); 36 is known but has no name. Code 24 is a
// key and has its own rule.
inline constexpr auto kStationEvents = std::to_array<CodeName>({
    {16, "Off-Hook"}, {17, "On-Hook"}, {26, "Dial"}, {27, "KeyData"}, {28, "KeyIns"},
    {29, "KeyOOS"}, {30, "KeyID"}, {34, "Key-Sub-ID"}, {36, ""}});
// Not listed in kStationEvents: an ETIB or DTIB decodes the parameter as a key, and a SLIB shows
// only its state.
inline constexpr unsigned kKeyEvent = 24;

// Events from line boards (the COB family).
inline constexpr auto kLineEvents = std::to_array<CodeName>({
    {16, "Ring On"}, {17, "Ring Off"}, {18, "SMDR Metering"}, {19, "Loop Idle"}, {20, "Digit Sent"},
    {21, "Seize Ack"}, {24, "Release Ack"}, {25, "Flash Ack"}, {26, "DISA Digit"}, {29, "CPTU"},
    {36, "Caller ID"}});

// Events from the MISB and the DVIB.
inline constexpr unsigned kMisbDtmf = 16;
// Code 16 (kMisbDtmf) is handled before this table is searched, so any MISB event other than 16
// and 17 gives no description. MISB internal-message and timer lines are looked up here as well.
inline constexpr auto kMisbEvents = std::to_array<CodeName>({{17, "Alarm"}});
// DVIB events are shown without a state; as with the MISB, its internal-message and timer lines
// are decoded from this table.
inline constexpr auto kDvibEvents = std::to_array<CodeName>({{4, "Memory-Full"}, {5, "Abnormal-Msg"}, {16, "Play-End"}});

// Dial keys (key codes 16 to 31) and DTMF digits (0 to 15).
inline constexpr std::string_view kDialCharacters = "1234567890*#ABCD";

// Fixed keys of a keyset, key codes 96 to 108.
inline constexpr unsigned kFirstKeyName = 96;
// Indexed by key code minus 96: key 96 is DOWN_KEY and key 108 HOLD_KEY; keys 109 to 127 have no
// name.
inline constexpr std::array<std::string_view, 13> kKeyNames = {
    "DOWN_KEY", "UP_KEY", "REDIAL_KEY", "XFER_KEY", "SPD_KEY", "CONF_KEY", "CB_KEY",
    "MUTE_KEY", "CF_DND_KEY", "FLASH_KEY", "ICM_KEY", "MON_KEY", "HOLD_KEY"};

// Internal messages ("I" lines); a line board knows only the first ten.
inline constexpr unsigned kLineInternalMessages = 10;
// A dense table of 144 names for codes 0 to 143; entries 0, 60 and 61 are empty and still give the
// state text. A line board looks up only codes 0 to 9, so code 0x0A, STA_DSS on a station, gives
// nothing on a line. Example: code 0x07 with state 1 on a line gives " < INT_RLS in COL_IDLE".
inline constexpr std::array<std::string_view, 144> kInternalMessages = {
    "", "INT_NOT_PRESENT", "INT_PRESENT", "INT_SEIZE", "INT_SEIZE_ACK", "INT_SEIZE_NAK", "INT_ANSWER",
    "INT_RLS", "INT_DIAL", "INT_FLASH", "STA_DSS", "STA_CALL_PARK", "STA_P_CALL_PARK", "STA_HUNT_GRP_PILOT",
    "STA_CAMP_ON", "STA_FLASH_TO_COL", "STA_DND", "STA_CFW", "STA_SPD_DIAL_PGM", "STA_MULTI", "STA_SPD",
    "SYS_SPD", "ZONE_SPD_1", "ZONE_SPD_2", "ZONE_SPD_3", "STA_ACCT_CODE", "STA_MSG_PRESELECT", "STA_BGM",
    "STA_CONF", "STA_NIGHT_ANS", "STA_NIGHT_SVC", "STA_CO_GRP", "STA_CO_LN", "STA_IPAGE_ZONE",
    "STA_EPAGE_ZONE", "STA_ALL_CALL_PAGE", "STA_MEET_ME_PAGE", "STA_DIR_PCKP", "STA_ADM_PGM", "STA_GRP_PCKP",
    "STA_ATD_INTRUSION", "STA_LOOP_KEY", "STA_ADM_LOOP_KEY", "STA_LAST_SPD_DIAL", "STA_SAVE_SPD_DIAL",
    "STA_TONE_CAN", "STA_ANS_CAMP_ON", "STA_SET_CLOCK", "STA_SET_DBX_BGM", "STA_DIAL_MEMO",
    "STA_DISABLE_CO_OUT", "STA_CUSTOM_MSG", "STA_AUTO_REDIAL", "STA_OFFNET_FWD_COL", "STA_CPB_VER",
    "STA_KNOCK_DOWN_COS", "STA_RESTORE_COS", "STA_REG_PASSWORD", "STA_CHG_PASSWORD", "STA_CLEAR_PSWD", "", "",
    "WAKEUP_SET", "WAKEUP_ERASE", "ATD_LCD_TIME_DSP_CHG", "ATD_LCD_DATE_DSP_CHG", "STA_RETRIEVE_CO_HOLD",
    "STA_RETRIEVE_HOLD", "STA_PRINT_SMDR", "STA_DELETE_SMDR", "ATD_DISP_CALL_CHARGE", "STA_ABORT_PRT_SMDR",
    "SLT_CONF", "STA_RLS_LOCKED_CO", "STA_STEP_CALL", "STA_TIE_ROUTING", "STA_FOLLOWED_ME", "STA_MSG_PGM",
    "D_DIAL", "D_DIAL_PGM", "STA_CO_Q_RET", "STA_CO_GRP_Q_RET", "STA_WAKEUP_FAIL", "STA_DIAL_DGT",
    "STA_HOLD_KEY", "STA_CONF_KEY", "STA_FLASH_KEY", "STA_SPD_KEY", "STA_CF_DND_KEY", "STA_MONITOR_KEY",
    "STA_MUTE_KEY", "STA_CB_KEY", "STA_XFER_KEY", "STA_UP_KEY", "STA_DOWN_KEY", "STA_ICM_KEY",
    "ICM_BOX_DND_KEY", "ICM_BOX_CALL_KEY", "STA_FLEX_KEY", "STA_RLS_KEY", "SLT_DTMF_RCVR_ASG", "SLT_DTMF_DGT",
    "SLT_RINGER_ASG", "SLT_TONE_ASG", "SLT_SNGL_QUE", "SLT_GRP_QUE", "SLT_PAGE_ASG", "SLT_STA_PGM",
    "STA_ICM_ANSWER", "STA_DM_DATA_BTN", "STA_DIFFER_RING", "SLT_NAME_PGM", "STA_DVU", "ATD_MSG_ERASE",
    "ATD_KNOCK_DOWN_COS", "ATD_RESTORE_COS", "KOREAN_LCD", "ATD_TRAFFIC", "ATD_DVU_SYS_GREET", "STA_CALL_TMR",
    "STA_ALARM", "STA_ACD_STATUS", "STA_DOOR_OPEN", "ATD_AUTO_DAY_NIGHT", "STA_ARS", "STA_CANCEL_ARS_Q",
    "STA_LCR_ACK", "STA_LLCD_KEY", "ATD_DID_ROUTE_SELECT", "STA_WORLD_TIME", "SLT_VM_ENABLE", "SLT_VM_CANCEL",
    "ATD_STA_MSG_SELECT", "ATD_STA_MSG_ERASE", "ATD_VM_AUTHENTIFY", "ATD_SET_PREPAID", "STA_XFER_DVU_MSG",
    "STA_TWO_WAY_RECORDING", "STA_PAGER_INFO", "STA_UCD_DND", "STA_COS_OVERRIDE", "BLOCKING_DID_CALL",
    "STA_SPEAKER_PHONE_MODE", "SLT_COS_OVERRIDE",
};

// Timers of stations and lines ("T" lines).
inline constexpr std::array<std::string_view, 73> kStationTimers = {
    "", "", "REMINDER_TONE", "ALL_CPAGE_TONE", "ICM_PAGE_TONE", "HFTB_WARNING_TONE", "CONFIRMATION_TONE",
    "SNGL_ERR_TONE_TO", "DIAL_TONE_TO", "CONF_TIMEOUT_TONE_TO", "DOOR_OPEN_TO", "OHVA_TONE_TO",
    "SNGL_ALARM_RING_TO", "ERR_TONE_TO", "STA_DIALING_TO", "STA_WARM_LINE_TO", "STA_MUSIC_ON_TO",
    "STA_PAGE_TO", "STA_AUTO_RLS_TO", "STA_BUSY_TONE_TO", "STA_DVU_RECORD_TO", "STA_RING_TO_BEFORE_DVU",
    "SLT_DTMF_RCVR_TO", "SLT_CFW_NO_ANS_TO", "STA_CB_RING_TO", "STA_KEY_ID_TO", "STA_BTN_PROG_TO",
    "STA_DBX_TO", "SLT_CB_TO", "STA_RING_UPDATE_TO", "STA_HOLD_TO", "STA_HUNT_NO_ANS_TO",
    "STA_HUNT_WRAP_UP_TO", "STA_HUNT_RING_TO", "STA_HUNT_OVERFLOW_TO", "STA_HUNT_XFER_TO", "STA_UCD_ANNC1_TO",
    "STA_UCD_ANNC2_TO", "STA_UCD_OVERFLOW_TO", "STA_ACD_SUPER_DISPLAY_TO", "SLT_CONF_SETUP_TO",
    "SLT_MCL_DELAY_TO", "STA_AUTO_REDIAL_DELAY_TO", "STA_AUTO_NO_ANS_TO", "STA_AUTO_MON_RLS_TO",
    "STA_CFW_NO_ANS_TO", "STA_WAKEUP_TO", "SLT_DTMF_DIAL_TO", "STA_AUTO_SPEAK_TO", "STA_VOL_DOWN_REPEAT_TO",
    "STA_VOL_UP_REPEAT_TO", "SLT_VM_WAIT_GUARD_TO", "ADM_PRT_TO", "SLT_DVU_PLAY", "STA_ADM_REM_SECOND_TO",
    "ATD_EXT_PAGE_BGM_REST_TO", "STA_ON_HOOK_PAGE_TO", "LBC_ICM_RING_TO", "LBC_CO_RING_TO", "STA_DM_TO",
    "STA_CALL_TMR_TO", "STA_MCL_DELAY_TO", "STA_DTMF_TO", "STA_MCL_DIAL_TO", "STA_ARS_CB_TO",
    "STA_MEMORY_DELAY_TO", "STA_CO_DIAL_LIMIT_TO", "STA_ARS_DT_PAUSE_TO", "LLCD_TONE_TO",
    "SMDR_FULL_WARNING_TO", "SMDR_FULL_WARN_TONE_TO", "STA_DVU_PLAY_TO", "STA_SUB_ID_TO",
};

// Line timers 0 to 11 match the first twelve station timers; from 12 on they differ, and 14 to 17
// are empty. Codes 53 and above give nothing on a line. Example: code 0x0C is COL_HOLD_RCL_TO on a
// line but SNGL_ALARM_RING_TO on a station.
inline constexpr std::array<std::string_view, 53> kLineTimers = {
    "", "", "REMINDER_TONE", "ALL_CPAGE_TONE", "ICM_PAGE_TONE", "HFTB_WARNING_TONE", "CONFIRMATION_TONE",
    "SNGL_ERR_TONE_TO", "DIAL_TONE_TO", "CONF_TIMEOUT_TONE_TO", "DOOR_OPEN_TO", "OHVA_TONE_TO",
    "COL_HOLD_RCL_TO", "COL_PRESET_FWD_TO", "", "", "", "", "COL_DISA_DIAL_TO", "COL_DISA_SUPERV_TO",
    "COL_RLS_ACK_TO", "COL_PRIV_HOLD_RCL_TO", "COL_WAIT_DTMF_RCVR_TO", "COL_UNSUP_LINE_MONIT",
    "COL_CFW_NO_ANS_TO", "COL_WAIT_DIAL_TONE_TO", "COL_DELAY_RING_TO", "COL_DTMF_PAUSE_TO", "COL_DTMF_TO",
    "COL_3_MIN_WARN_TO", "COL_INTER_DGT_TO", "COL_DISA_RLS", "COL_ACNR_DETECT_TO", "COL_RING_TO_BEFORE_DVU",
    "COL_HUNT_NO_ANS_TO", "COL_HUNT_RING_TO", "COL_HUNT_OVERFLOW_TO", "COL_HUNT_XFER_TO", "COL_UCD_ANNC1_TO",
    "COL_UCD_ANNC2_TO", "COL_UCD_OVERFLOW_TO", "COL_SUPER_DISPLAY_TO", "COL_SMDR_METER_START",
    "COL_LOOP_BACK_ON_TO", "COL_LOOP_BACK_OFF_TO", "CEPT_FAULT_ALARM", "COL_DVU_PLAY_TO", "COL_ERR_TONE_TO",
    "COL_DID_POL_REV_TO", "COL_PREPAID_MOUT_TO", "COL_PCALL_WARNING_TO", "COL_STEP_CALL_PAUSE_TO",
    "COL_DID_DELAY_TO",
};

// States of a station and of a line (the state field of a line).
inline constexpr std::array<std::string_view, 78> kStationStates = {
    "STA_UNKNOWN", "STA_IDLE", "STA_DIAL_TONE", "STA_MISC_TONE", "STA_DIALING", "STA_RINGING", "STA_TALK",
    "STA_WAIT_DSS_SZ_RSP", "STA_WAIT_DSS_ANS", "STA_OHVA_TALK", "STA_CONF", "STA_ON_HOLD", "STA_XFER",
    "STA_WAIT_COL_SZ_RSP", "STA_COL_CONNED", "STA_SPD_REDIAL_DIALING", "STA_ACCT_CODE_ENTRY",
    "STA_DIR_PICKUP_DIALING", "STA_LCR_WAIT_DIAL_TONE", "STA_PAGING", "STA_WAIT_MEETME", "STA_PGM",
    "STA_SPD_PGM", "STA_BTN_PGM", "STA_ADM_PGM", "STA_CFW_PGM", "STA_SLT_AC15_XFER", "STA_DSS_DLS_BLF",
    "STA_WAIT_DTMF_RCVR", "STA_WAIT_RINGER", "STA_WAIT_DIAL_TONE", "STA_DIAL_ICM_MEMO", "STA_DIAL_CO_MEMO",
    "STA_DISPLAY_MEMO", "STA_AUTO_REDIAL", "STA_RING_OFFNET", "STA_LCD_DISPLAY", "STA_WAKEUP_RINGING",
    "STA_PRT_SMDR", "STA_DM_DIALING", "STA_DVU_FEAT", "STA_DVU_OUT_RECORD", "STA_DVU_USER_GREET",
    "STA_DVU_INC_RECORD_CMD", "STA_DVU_INC_RECORD", "STA_DVU_MWAIT_PLAY", "STA_DVU_PROMPT", "STA_DEL_SMDR",
    "STA_D_DIALING", "STA_DVU_SYS_RECORD", "STA_WAIT_GUAR_ANNC_ANS", "STA_GUARANTEED_ANNC",
    "STA_OVERFLOW_HOLD", "STA_UCD_MUSIC", "STA_UCD_ANNC", "STA_UCD_WAIT_ANNC_ANS", "STA_HUNT_WAIT_ANNC_ANS",
    "STA_HUNT_ANNC", "STA_HUNT_LAST_STA_RSP", "STA_HUNT_QUEUED", "STA_ACD_WARN_DISPLAY", "STA_ACD_MONITOR",
    "STA_ACD_MAIN", "STA_ACD_STATUS", "STA_ACD_PGM", "STA_ACD_DUTY_PGM", "STA_DISP_CALL_CHARGE", "STA_ARS",
    "STA_SEND_VM_TONE", "STA_VM_RESERVED", "STA_VM_CO_DISCONNECT", "STA_VM_MWI_ENABLE", "STA_VM_MWI_CANCEL",
    "STA_VM_AUTHENTIFY", "STA_WAIT_GRP_RING_ANS", "STA_GRP_RING", "STA_AGENT_STATUS", "STA_CO_MW_DISPLAY",
};

// Indexed by the state field at p+20 for line events, internal messages and timers; state 57
// (0x39) and above show in hex. Example: state 2 is COL_IN_RING.
inline constexpr std::array<std::string_view, 57> kLineStates = {
    "COL_WAITING_IDLE", "COL_IDLE", "COL_IN_RING", "COL_SZ", "COL_RESERVED", "COL_OUTPULSING", "COL_TALK",
    "COL_XFER_PENDING", "COL_EX_HOLD", "COL_SYS_HOLD", "COL_XFER", "COL_PARK", "COL_EX_HOLD_RCL",
    "COL_SYS_HOLD_RCL", "COL_ATD_RCL", "COL_RLS", "COL_RLS_SZ", "COL_RLS_QUEUE", "COL_DISA_DIAL",
    "COL_DISA_WAIT_ANS", "COL_DISA_TALK", "COL_DISA_TONE", "COL_CONF_STAGING", "COL_INC_RING_OFFNET",
    "COL_XFER_RING_OFFNET", "COL_TIE_EM_DIAL", "COL_TIE_EM_WAIT_ANS", "COL_TIE_EM_TONE", "COL_WAIT_DIAL_TONE",
    "COL_ACNR_TONE_WAIT", "COL_ACNR_RB_ANS", "COL_SPEED_REDIAL", "COL_DDI_TONE", "COL_DDI_DIAL",
    "COL_WAIT_GUAR_ANNC_ANS", "COL_GUARANTEED_ANNC", "COL_OVERFLOW_HOLD", "COL_UCD_RING", "COL_UCD_MUSIC",
    "COL_UCD_ANNC", "COL_UCD_WAIT_ANNC_ANS", "COL_HUNT_WAIT_ANNC_ANS", "COL_HUNT_ANNC", "COL_HUNT_RING",
    "COL_HUNT_LAST_STA_RING", "COL_HUNT_QUEUED", "COL_DSS_OFFNET", "COL_DVU_REMOTE_ENTRY",
    "COL_DVU_REMOTE_PLAY", "COL_DVU_REMOTE_DIAL", "COL_DVU_REMOTE_RECORD", "COL_DVU_SELECT_MODE",
    "COL_DVU_RECORD_PROMPT", "COL_DVU_LEAVE_MSG", "COL_WAIT_GRP_RING_ANS", "COL_DVU_PLAY_MSG",
    "COL_DISA_WAIT_ACK",
};

// Pins the entry counts of these sparse tables, so adding or dropping an entry stops the build
// until the count is changed too.
static_assert(kIsdnTypes.size() == 11 && kStationEvents.size() == 9 && kLineEvents.size() == 11);
// The last name of each dense table must sit at its last index, so a missing or extra entry before
// it shifts the positions and stops the build here.
static_assert(kInternalMessages[143] == "SLT_COS_OVERRIDE" && kStationTimers[72] == "STA_SUB_ID_TO");
// The same positional check for the line timers and the station states; the table sizes also set
// the first state that stationState() and lineState() show in hex.
static_assert(kLineTimers[52] == "COL_DID_DELAY_TO" && kStationStates[77] == "STA_CO_MW_DISPLAY");
// Sixteen dial characters keep keyEvent's index key - 16 (keys 16 to 31) and a DTMF parameter
// below 16 inside the string.
static_assert(kLineStates[56] == "COL_DISA_WAIT_ACK" && kDialCharacters.size() == 16);

}  // namespace tpx::admin::trace_names
