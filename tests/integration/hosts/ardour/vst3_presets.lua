-- SPDX-License-Identifier: GPL-3.0-or-later
-- Run by vst3_presets.sh in ardour7-lua: loads every factory .vstpreset into
-- the VST3 on a track of a new session and reads the values back through
-- Ardour's own controls (what its generic editor and automation see). Prints one
-- line per preset and a last line "done N/N"; a preset load that never
-- returns leaves the last line "loading NAME", and the wrapper's time-out
-- turns it into a failure.
--
--   ardour7-lua vst3_presets.lua SESSION_DIR

local session_dir = assert (arg[1], "usage: vst3_presets.lua SESSION_DIR")
local rate = 48000

-- What each factory preset sets, in the plug-in's units, and the latency its
-- lookahead asks for at 48 kHz; in an order where every value changes from
-- one load to the next.
local presets = {
	{ name = "Vocal",      latency = 48, values = { Threshold = -45, Attack = 2.0, Hold = 150, Release = 200, Range = 60, ["SC Filter"] = 100, Mode = 0, Lookahead = 1 } },
	{ name = "Podcast",    latency = 0,  values = { Threshold = -48, Attack = 5.0, Hold = 200, Release = 300, Range = 25, ["SC Filter"] = 120, Mode = 1, Lookahead = 0 } },
	{ name = "Kick",       latency = 48, values = { Threshold = -30, Attack = 0.1, Hold = 80,  Release = 90,  Range = 80, ["SC Filter"] = 20,  Mode = 0, Lookahead = 1 } },
	{ name = "Guitar Amp", latency = 0,  values = { Threshold = -50, Attack = 1.0, Hold = 100, Release = 250, Range = 80, ["SC Filter"] = 80,  Mode = 0, Lookahead = 0 } },
	{ name = "Snare",      latency = 48, values = { Threshold = -25, Attack = 0.1, Hold = 60,  Release = 70,  Range = 70, ["SC Filter"] = 150, Mode = 0, Lookahead = 1 } },
}

-- A VST3 shows Ardour its parameters normalised (0..1): the plug-in's ranges
-- (source/plugin/ParameterTable.h), and the number of entries of a choice.
local ranges = {
	Threshold   = { min = -80,  max = 0,    skew = 1 },
	Attack      = { min = 0.01, max = 100,  skew = 0.2312314 },
	Hold        = { min = 0,    max = 500,  skew = 0.43067655 },
	Release     = { min = 5,    max = 1000, skew = 0.35988784 },
	Range       = { min = 0,    max = 80,   skew = 1 },
	["SC Filter"] = { min = 20, max = 1000, skew = 0.34313908 },
	Mode        = { choices = 3 },
	Lookahead   = { choices = 4 },
}

local function normalised (label, value)
	local r = ranges[label]
	if r.choices then return value / (r.choices - 1) end
	return ((value - r.min) / (r.max - r.min)) ^ r.skew
end

local function say (...)
	print (...)
	io.stdout:flush ()
end

local function fail (message)
	say ("FAIL " .. message)
	close_session ()
	quit ()
	os.exit (1)
end

-- Polls while the engine runs (posted restarts arrive on the plug-in's own
-- thread); true once check() holds.
local function wait_for (check, seconds)
	for _ = 1, seconds * 20 do
		if check () then return true end
		sleep (0.05)
	end
	return check ()
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no Dummy backend (hide-dummy-backend must be off)")
AudioEngine:set_sample_rate (rate)
AudioEngine:set_buffer_size (256)
assert (AudioEngine:start (false) == 0, "the engine did not start")
assert (create_session (session_dir, "vst3-presets", rate), "no session")

local track = Session:new_audio_track (1, 2, nil, 1, "Gate", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Velin Gate", ARDOUR.PluginType.VST3, "")
if proc:isnil () then fail ("Ardour does not know the VST3 (not scanned?)") end
if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("the VST3 could not be inserted") end

local insert = proc:to_insert ()
local plugin = insert:plugin (0)

-- Ardour's controls for the parameters named in the table, by label.
local controls = {}
for i = 0, plugin:parameter_count () - 1 do
	local _, ok = plugin:nth_parameter (i, true)
	if ok and plugin:parameter_is_input (i) then
		local label = plugin:parameter_label (i)
		controls[label] = insert:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, i), false)
	end
end
for label, _ in pairs (presets[1].values) do
	if not controls[label] or controls[label]:isnil () then fail ("no control for " .. label) end
end

local loaded = 0
for _, preset in ipairs (presets) do
	local record = plugin:preset_by_label (preset.name)
	if not record then fail ("Ardour lists no preset '" .. preset.name .. "'") end

	say ("loading " .. preset.name)
	if not plugin:load_preset (record) then fail ("Ardour could not load '" .. preset.name .. "'") end

	local shown, wrong = {}, {}
	for label, value in pairs (preset.values) do
		local got, expected = controls[label]:get_value (), normalised (label, value)
		shown[#shown + 1] = string.format ("%s=%.4f", label, got)
		if math.abs (got - expected) > 1e-4 then
			wrong[#wrong + 1] = string.format ("%s is %.5f, not %.5f (%s)", label, got, expected, tostring (value))
		end
	end
	table.sort (shown)

	-- Ardour caches the latency until the plug-in restarts it.
	local latency_ok = wait_for (function () return insert:signal_latency () == preset.latency end, 5)

	say (string.format ("%s: %s latency=%d", preset.name, table.concat (shown, " "), insert:signal_latency ()))
	if #wrong > 0 then fail (preset.name .. ": " .. table.concat (wrong, "; ")) end
	if not latency_ok then fail (string.format ("%s: latency %d, not %d", preset.name, insert:signal_latency (), preset.latency)) end
	loaded = loaded + 1
end

say (string.format ("done %d/%d", loaded, #presets))
close_session ()
quit ()
