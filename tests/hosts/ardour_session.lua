-- Creates (mode "create") or reopens (mode "reopen") an Ardour session holding one MIDI track whose
-- instrument is TALVOProject, and saves it. Arguments: mode, session folder, session name.
local mode, folder, name = arg[1], arg[2], arg[3]
AudioEngine:set_backend("JACK", "", "")
local s
if mode == "create" then
  s = create_session(folder, name, 48000)
  -- The plug-in list fills in the background at start-up: wait for it.
  local info = ARDOUR.LuaAPI.new_plugin_info("TALVOProject", ARDOUR.PluginType.LXVST)
  for i = 1, 100 do
    if not info:isnil() then break end
    ARDOUR.LuaAPI.usleep(100000)
    info = ARDOUR.LuaAPI.new_plugin_info("TALVOProject", ARDOUR.PluginType.LXVST)
  end
  assert(not info:isnil(), "TALVOProject not found")
  local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
    ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "synth",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  assert(tracks:size() == 1, "no track")
else
  s = load_session(folder, name)
end
assert(s, "no session")
local found = false
for route in s:get_routes():iter() do
  local p = route:nth_plugin(0)
  if not p:isnil() and p:name() == "TALVOProject" then found = true end
end
assert(found, "TALVOProject is not in the session")
-- Run the engine a little so that the plug-in processes audio with its state.
for i = 1, 20 do ARDOUR.LuaAPI.usleep(10000) end
s:save_state("", false, false, false, false, false)
print("saved", mode)
close_session()
