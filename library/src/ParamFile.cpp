// The parameter file: one INI section per module, "SlaveIP=<ID>".
#include <string>
#include <utility>
#include <vector>

#include "CorvaneApp.h"
#include "ProfileFile.h"

namespace {

using corvane::profile::GetProfileInt;
using corvane::profile::ProfileKeyValue;
using corvane::profile::WriteProfileStrings;

std::string SectionName(int nID) { return "SlaveIP=" + std::to_string(nID); }

// The per-channel keys in the order they are saved, each with the read that
// supplies its value. Two value texts end in CR LF, as the file has always
// been written; the profile writer does not store that ending.
struct ChannelKey {
  const char* prefix;  // "CH<n>" goes before it
  int (CCorvaneApp::*read)(int nID, int nChannel, int* pValue);
  bool endsWithCrLf;
};
constexpr ChannelKey kChannelKeys[] = {
    {"Intesity", &CCorvaneApp::KQ_MVD_Light_Get_Intensity, false},  // spelled so in every file
    {"TriggerDelay", &CCorvaneApp::KQ_MVD_Light_Get_TriggerDelay, false},
    {"StrobeDuration", &CCorvaneApp::KQ_MVD_Light_Get_StrobeDuration, false},
    {"CHMode", &CCorvaneApp::KQ_MVD_Light_GetCHMode, true},
};
constexpr int kChannels = 4;

std::string ValueText(int value, bool endsWithCrLf) {
  return std::to_string(value) + (endsWithCrLf ? "\r\n" : "");
}

}  // namespace

int CCorvaneApp::KQ_MVD_LoadLightParam(int nID, const char* pFileName) {
  if (pFileName == nullptr) return 1;
  Tag_SlaveIPParam param;
  param.nSlaveIP = nID;
  FindSlaveParam(param);
  const std::string file = pFileName;
  const std::string section = SectionName(nID);
  m_nPortNum = GetProfileInt(file, section, "COM", 1);
  m_nBaudrate = GetProfileInt(file, section, "Baudrate", 9600);
  m_nDesID = static_cast<uint8_t>(GetProfileInt(file, section, "DesID", nID));
  StoreSlaveParam(param);
  return 1;
}

// Every value is read before the file is touched, and the file is replaced
// once: a save cut short leaves the file as it was. A read that fails leaves
// its key out: a new file then lacks the key, and an existing one keeps its
// last real value. 0 when the file could not be written.
int CCorvaneApp::KQ_MVD_SaveLightParam(int nID, const char* pFileName) {
  if (pFileName == nullptr) return 1;
  m_nDesID = static_cast<uint8_t>(nID);

  std::vector<ProfileKeyValue> keys = {
      {"COM", ValueText(m_nPortNum, false)},
      {"Baudrate", ValueText(m_nBaudrate, false)},
      {"DesID", ValueText(m_nDesID, true)},
  };
  for (int nChannel = 0; nChannel < kChannels; ++nChannel) {
    for (const ChannelKey& k : kChannelKeys) {
      int value = 0;
      if ((this->*k.read)(nID, nChannel, &value) != 1) continue;
      keys.push_back({"CH" + std::to_string(nChannel) + k.prefix, ValueText(value, k.endsWithCrLf)});
    }
  }
  return WriteProfileStrings(pFileName, SectionName(nID), std::move(keys)) ? 1 : 0;
}
