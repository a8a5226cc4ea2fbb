-- SPDX-License-Identifier: GPL-3.0-or-later
-- One step of the Ardour check, run by ardour7-lua (Ardour's headless Lua
-- session) on the Dummy backend. ardour_check.py writes the step's settings
-- into a Lua file given as the first argument:
--
--   step        "record", "insert" or "reload"
--   dir, name   the session
--   results     a file this script appends its findings to, line by line
--               (written and closed at once: ardour7-lua may abort in its
--               teardown, after the work is done)
--   seconds     record: how long to record
--   plugin_type, plugin_id      insert: ARDOUR.PluginType name, and the URI or name
--   set         insert: { {label, value}, ... } parameters to set by label;
--               the label "#enabled" switches the insert on or off
--   first       reload: read the controls and export before anything else
--   presets     reload: preset labels to load one after another (their
--               exports are numbered from preset_base + 1)
--   bypass      reload: last, switch the insert off and export
--   export_dir, export_format   where exports go, and the export preset's id

local cfg = dofile(arg[1])

local function out(line)
    local f = assert(io.open(cfg.results, "a"))
    f:write(line .. "\n")
    f:close()
end

local function fail(message)
    out("error " .. message)
    error(message)
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend then fail("no Dummy backend") end
backend:set_buffer_size(cfg.buffer_size)

local session
if cfg.step == "record" then
    session = create_session(cfg.dir, cfg.name, cfg.rate)
else
    session = load_session(cfg.dir, cfg.name)
end
if not session then fail("could not open the session " .. cfg.dir) end
out("session rate " .. Session:nominal_sample_rate() .. " buffer " .. backend:buffer_size())

local function the_track()
    for r in Session:get_routes():iter() do
        if r:name() == "In" then return r end
    end
    fail("no track named In")
end

-- The plug-in's input controls, in Ardour's order: the n-th of them is what
-- LuaAPI.get/set_processor_param call n.
local function controls(proc)
    local plug = proc:to_insert():plugin(0)
    local list = {}
    local n = 0
    for j = 0, plug:parameter_count() - 1 do
        if plug:parameter_is_control(j) and plug:parameter_is_input(j) then
            local pd = ARDOUR.ParameterDescriptor()
            local _, t = plug:get_parameter_descriptor(j, pd)
            local desc = t[2]
            list[#list + 1] = { n = n, label = plug:parameter_label(j), lower = desc.lower, upper = desc.upper }
            n = n + 1
        end
    end
    return list
end

local function dump(tag, proc)
    for _, c in ipairs(controls(proc)) do
        local value = ARDOUR.LuaAPI.get_processor_param(proc, c.n, true)
        out(string.format("param %s\t%d\t%s\t%.9g\t%.9g\t%.9g", tag, c.n, c.label, value, c.lower, c.upper))
    end
    out(string.format("param %s\t-1\t#enabled\t%d\t0\t1", tag, proc:to_insert():enabled() and 1 or 0))
end

local function export(name)
    local e = Session:simple_export()
    if not e:set_preset(cfg.export_format) then fail("no export preset " .. cfg.export_format) end
    e:set_folder(cfg.export_dir)
    e:set_name(name)
    if not e:run_export() then fail("export " .. name .. " failed") end
    out("exported " .. name)
end

if cfg.step == "record" then
    local tl = Session:new_audio_track(2, 2, nil, 1, "In", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true, false)
    local track = tl:front()
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    sleep(cfg.seconds)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    local waited = 0
    while Session:transport_rolling() and waited < 50 do sleep(0.1); waited = waited + 1 end
    sleep(0.5)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    Session:save_state("", false, false, false, false, false)
    out("recorded")

elseif cfg.step == "insert" then
    local track = the_track()
    local proc = ARDOUR.LuaAPI.new_plugin(Session, cfg.plugin_id, ARDOUR.PluginType[cfg.plugin_type], "")
    if proc:isnil() then fail("Ardour does not find the plug-in " .. cfg.plugin_id) end
    if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("could not insert the plug-in") end
    out("inserted " .. proc:display_name())
    sleep(0.2)
    dump("inserted", proc)
    local by_label = {}
    for _, c in ipairs(controls(proc)) do by_label[c.label] = c.n end
    for _, s in ipairs(cfg.set) do
        local label, value = s[1], s[2]
        if label == "#enabled" then
            proc:to_insert():enable(value >= 0.5)
        else
            if by_label[label] == nil then fail("no control labelled " .. label) end
            if not ARDOUR.LuaAPI.set_processor_param(proc, by_label[label], value) then
                fail("could not set " .. label)
            end
        end
    end
    sleep(0.2)
    dump("set", proc)
    export("set")
    Session:save_state("", false, false, false, false, false)
    out("saved")

elseif cfg.step == "reload" then
    local track = the_track()
    local proc = track:nth_plugin(0)
    if proc:isnil() then fail("the reloaded session has no plug-in on the track") end
    out("reloaded " .. proc:display_name())
    if cfg.first then
        dump("reloaded", proc)
        export("reloaded")
    end
    local plug = proc:to_insert():plugin(0)
    proc:to_insert():enable(true)
    for i, label in ipairs(cfg.presets) do
        local ps = plug:preset_by_label(label)
        if not ps then fail("Ardour lists no preset " .. label) end
        out("preset\t" .. ps.uri .. "\t" .. ps.label .. "\t" .. (ps.user and "user" or "factory"))
        if not plug:load_preset(ps) then fail("Ardour could not load the preset " .. label) end
        sleep(0.2)
        dump("preset:" .. label, proc)
        export("preset-" .. (cfg.preset_base + i))
    end
    if cfg.bypass then
        -- Ardour's own switch for the insert, which drives an lv2:enabled port
        proc:to_insert():enable(false)
        sleep(0.3)
        dump("bypassed", proc)
        export("bypassed")
    end
end

out("done " .. cfg.step)
close_session()
quit()
